#include "main/dialogue.h"

#include <string>

#include "main/scramble_file.h"

namespace quorvex {

bool key_is_blank(std::string_view key) noexcept {
  return key.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool key_is_too_short(std::string_view key) noexcept {
  return key.size() < 2;
}

int run_dialogue(Console& console, FileServices& files) {
  console.reset_environment();
  console.clear_screen();
  console.set_cursor(0, 0);
  console.line_output({});
  console.line_output({kBanner});
  console.line_output({});

  const std::string input_name = console.prompted_input(kInputPrompt, false);
  if (!file_exists(input_name)) {
    console.line_output({kInputRefused});
    console.reset_environment();
    return 0;
  }
  const std::string key = console.prompted_input(kKeyPrompt, true);
  if (key_is_blank(key)) {
    console.line_output({kKeyRefused});
    console.reset_environment();
    return 0;
  }
  if (key_is_too_short(key)) {
    console.line_output({kKeyTooShort});
    console.reset_environment();
    return 0;
  }
  const std::string output_name = console.prompted_input(kOutputPrompt, false);
  if (file_exists(output_name)) {
    console.line_output({kOutputRefused});
    console.reset_environment();
    return 0;
  }

  console.line_output({kWorking});
  const bool copied = scramble_file(console, files, input_name, output_name, key);
  if (copied) console.line_output({kCompleted});
  console.line_output({});
  return copied ? 0 : 1;
}

}  // namespace quorvex
