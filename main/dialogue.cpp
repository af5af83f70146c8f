#include "main/dialogue.h"

#include <new>
#include <string>

#include "console/model/line_edit.h"
#include "main/scramble_file.h"
#include "platform/secret_pages.h"

namespace quorvex {

bool key_is_blank(std::string_view key) noexcept {
  return key.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool key_is_too_short(std::string_view key) noexcept {
  return key.size() < 2;
}

namespace {

// Ends the dialogue on a refusal: the message on a line of its own, nothing done. The status is
// 1, as after every run that does not end with the completion message, so that a script's
// `quorvex && rm input` keeps the input.
int refuse(Console& console, std::string_view message) {
  console.line_output({message});
  return 1;
}

}  // namespace

int run_dialogue(Console& console, FileServices& files) {
  console.reset_environment();
  console.clear_screen();
  console.set_cursor(0, 0);
  console.line_output({});
  console.line_output({kBanner});
  console.line_output({});

  const std::string input_name = console.prompted_input(kInputPrompt);
  if (!file_exists(input_name)) return refuse(console, kInputRefused);
  // The key is read straight into pages of its own and stays there, wiped when they go.
  const SecretPages key_pages(kMaxAnswerBytes);
  if (!key_pages) throw std::bad_alloc();
  const std::string_view key(key_pages.chars().data(),
                             console.prompted_key(kKeyPrompt, key_pages.chars()));
  if (key_is_blank(key)) return refuse(console, kKeyRefused);
  if (key_is_too_short(key)) return refuse(console, kKeyTooShort);
  const std::string output_name = console.prompted_input(kOutputPrompt);
  if (file_exists(output_name)) return refuse(console, kOutputRefused);

  console.line_output({kWorking});
  const bool copied = scramble_file(console, files, input_name, output_name, key);
  if (copied) console.line_output({kCompleted});
  console.line_output({});
  return copied ? 0 : 1;
}

}  // namespace quorvex
