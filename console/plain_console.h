// The console as plain lines of text, for pipes, files and terminals that terminfo cannot
// drive: no escape sequences, "\n" line breaks. Answers are read as lines, or as keys when the
// input is a terminal (so that the key is never echoed by the terminal itself).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/model/key_source.h"

namespace quorvex {

class PlainConsole final : public Console {
 public:
  // Answers come as lines from `in_fd`, or from `keys` when given. `live_echo` echoes each key
  // as it is typed (an interactive terminal); otherwise the whole answer is written after it,
  // so that a transcript shows it after its prompt.
  PlainConsole(int in_fd, int out_fd, KeySource* keys = nullptr, bool live_echo = false)
      : in_fd_(in_fd), out_fd_(out_fd), keys_(keys), live_echo_(live_echo) {}

  void line_output(std::initializer_list<LineValue> values) override;
  std::string prompted_input(std::string_view prompt, bool masked) override;
  void clear_screen() override {}
  void set_cursor(int /*row*/, int /*column*/) override {}
  bool input_ended() const override;

  // Reads one line: "\n" or "\r\n" ends it, the end of input ends it too (possibly empty).
  // Absent at the end of input with nothing read.
  std::optional<std::string> read_line();
  // Writes text as it stands.
  void write(std::string_view text);

 private:
  std::string read_keys(bool masked);

  int in_fd_;
  int out_fd_;
  KeySource* keys_;
  bool live_echo_;
  std::string buffer_;
  std::size_t buffer_at_ = 0;
  bool ended_ = false;
};

}  // namespace quorvex
