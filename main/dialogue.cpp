#include "main/dialogue.h"

#include <string>

#include "main/scramble_file.h"

namespace quorvex {

bool key_is_blank(std::string_view key) noexcept {
  return key.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

int QUORVEX(Console& console, FileServices& files) {
  console.reset_environment();
  console.clear_screen();
  console.set_cursor(0, 0);
  console.line_output({});
  console.line_output({kBanner});
  console.line_output({});

  const std::string A = console.prompted_input(kInputPrompt, false);
  if (!file_exists(A)) {
    console.line_output({kInputRefused});
    console.reset_environment();
    return 0;
  }
  const std::string N = console.prompted_input(kKeyPrompt, true);
  if (key_is_blank(N)) {
    console.line_output({kKeyRefused});
    console.reset_environment();
    return 0;
  }
  const std::string H = console.prompted_input(kOutputPrompt, false);
  if (file_exists(H)) {
    console.line_output({kOutputRefused});
    console.reset_environment();
    return 0;
  }

  console.line_output({kWorking});
  const bool copied = G(console, files, A, H, N);
  if (copied) console.line_output({kCompleted});
  console.line_output({});
  return copied ? 0 : 1;
}

}  // namespace quorvex
