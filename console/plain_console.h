// The console as plain lines of text, for pipes, files and terminals that terminfo cannot
// drive: no escape sequences, "\n" line breaks, and control characters of the texts written as
// "?". Answers are read as keys, from the terminal when the input is one (so that the key is
// never echoed by the terminal itself), or as lines whose bytes are taken as the keys a
// terminal would send. No byte past the last answer is taken from the input, so that a
// script's next command finds the rest of it.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

  PlainConsole(const PlainConsole&) = delete;
  PlainConsole& operator=(const PlainConsole&) = delete;
  // Ends the last line written to a pipe or file with a line break.
  ~PlainConsole() override;

  void line_output(std::initializer_list<LineValue> values) override;
  std::string prompted_input(std::string_view prompt) override;
  std::size_t prompted_key(std::string_view prompt, std::span<char> room) override;
  void clear_screen() override {}
  void set_cursor(int /*row*/, int /*column*/) override {}
  bool input_ended() const override;

  // Reads one line into `editor`, its bytes decoded as typed keys (Backspace takes back,
  // controls and escape sequences are dropped, Enter ends the answer): "\n" ends the line, the
  // end of input ends it too. Memory stays the same for a line without end. False at the end
  // of input with nothing read.
  bool read_line(LineEditor& editor);
  // Writes text as it stands.
  void write(std::string_view text);
  // The locale: how answers are split into characters (UTF-8 unless set), and, outside UTF-8,
  // which bytes a terminal shows; the others are written to it as "?".
  void set_locale(const LocaleText& locale) noexcept { locale_ = locale; }

 private:
  // Applies keys to `editor` until the answer is complete.
  void read_keys(LineEditor& editor);
  // The prompt, then the answer read into `editor`, as keys or as a line.
  void read_answer(std::string_view prompt, LineEditor& editor);
  // Applies a key to the answer and echoes it when keys are echoed live; true once the answer
  // is complete.
  bool take(LineEditor& editor, const Key& key);
  // Takes the keys in turn up to the one that completes the answer, wiping each (they may be
  // of the key); true when one did.
  bool take_all(LineEditor& editor, std::vector<Key>& keys);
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
  // The last byte written to a pipe or file was a line break (or nothing was written).
  bool line_ended_ = true;
};

}  // namespace quorvex
