// The console as plain lines of text, for pipes, files and terminals that terminfo cannot
// drive: no escape sequences, "\n" line breaks, and control characters of the texts written as
// "?". Answers are read as lines, or as keys when the input is a terminal (so that the key is
// never echoed by the terminal itself). No byte past the last answer is taken from the input,
// so that a script's next command finds the rest of it.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/model/key_source.h"
#include "console/model/line_edit.h"
#include "console/terminal/locale.h"
#include "text/characters.h"

namespace quorvex {

class PlainConsole final : public Console {
 public:
  // Answers come as lines from `in_fd`, or from `keys` when given. `live_echo` echoes each key
  // as it is typed (an interactive terminal); otherwise the whole answer is written after it,
  // so that a transcript shows it after its prompt. When `out_fd` is a terminal
  // (`terminal_output`), a failed write ends the program as a hang-up does; a pipe or file
  // that takes no more leaves the run to go on.
  PlainConsole(int in_fd, int out_fd, KeySource* keys = nullptr, bool live_echo = false,
               bool terminal_output = false)
      : in_fd_(in_fd),
        out_fd_(out_fd),
        keys_(keys),
        live_echo_(live_echo),
        terminal_output_(terminal_output) {}

  void line_output(std::initializer_list<LineValue> values) override;
  std::string prompted_input(std::string_view prompt, bool masked) override;
  std::size_t prompted_key(std::string_view prompt, std::span<char> room) override;
  void clear_screen() override {}
  void set_cursor(int /*row*/, int /*column*/) override {}
  bool input_ended() const override;

  // Reads one line: "\n" or "\r\n" ends it, the end of input ends it too (possibly empty).
  // Absent at the end of input with nothing read. Only the first kMaxLineBytes bytes are kept,
  // enough for 255 characters; the rest of a longer line is read and dropped.
  std::optional<std::string> read_line();
  // The same into `room`, for the key: returns the bytes kept, at most the room's size.
  std::optional<std::size_t> read_line(std::span<char> room);
  // Writes text as it stands.
  void write(std::string_view text);
  // The locale: how answers are split into characters (UTF-8 unless set), and, outside UTF-8,
  // which bytes a terminal shows; the others are written to it as "?".
  void set_locale(const LocaleText& locale) noexcept { locale_ = locale; }

  // The most bytes of a line that read_line keeps: 255 characters of up to four bytes.
  static constexpr std::size_t kMaxLineBytes = std::size_t{255} * 4;

 private:
  // Applies keys to `editor` until Enter, echoing them.
  void read_keys(LineEditor& editor);
  // The next byte of the input; false at its end (or on a failure, which ends it too).
  bool next_byte(char& byte);
  // Gives the bytes read ahead of the line back to a seekable input.
  void give_back();

  int in_fd_;
  int out_fd_;
  KeySource* keys_;
  bool live_echo_;
  bool terminal_output_;
  LocaleText locale_;
  // A regular file is read a block at a time and the position set back after each line; any
  // other input (a pipe, a FIFO, a terminal) a byte at a time, since what is read from it is
  // gone for whoever reads it next. Known after the first read.
  std::optional<bool> seekable_;
  std::array<char, 4096> ahead_{};
  std::size_t ahead_at_ = 0;
  std::size_t ahead_end_ = 0;
  bool ended_ = false;
};

}  // namespace quorvex
