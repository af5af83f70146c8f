#include "console/plain_console.h"

#include <unistd.h>

#include <cerrno>
#include <variant>

#include "console/model/line_edit.h"
#include "console/terminal/tty.h"
#include "text/utf8.h"

namespace quorvex {

// Not const: writing changes what the console has shown.
void PlainConsole::write(std::string_view text) {  // NOLINT(readability-make-member-function-const)
  (void)write_all(out_fd_, text);
}

void PlainConsole::line_output(std::initializer_list<LineValue> values) {
  std::string line(1, '\n');
  line += format_values(values);
  write(line);
}

bool PlainConsole::input_ended() const {
  if (keys_ != nullptr) return keys_->ended();
  return ended_ && buffer_at_ >= buffer_.size();
}

std::optional<std::string> PlainConsole::read_line() {
  std::string line;
  bool any = false;
  for (;;) {
    if (buffer_at_ >= buffer_.size()) {
      if (ended_) break;
      char chunk[4096];
      const ssize_t n = ::read(in_fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ended_ = true;
        break;
      }
      buffer_.assign(chunk, static_cast<std::size_t>(n));
      buffer_at_ = 0;
    }
    any = true;
    const char c = buffer_[buffer_at_++];
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line += c;
  }
  if (!any) return std::nullopt;
  return line;
}

std::string PlainConsole::read_keys(bool masked) {
  LineEditor editor(masked);
  for (;;) {
    const KeyEvent event = keys_->next();
    // Plain lines stay as they were written: a change of the terminal's size redraws nothing.
    const Key* key = std::get_if<Key>(&event);
    if (key == nullptr) continue;
    const LineEditor::Echo echo = editor.apply(*key);
    if (live_echo_) {
      if (echo.erase) write("\b \b");
      write(echo.text);
    }
    if (echo.done) break;
  }
  if (!live_echo_) write(editor.shown());
  return editor.answer();
}

std::string PlainConsole::prompted_input(std::string_view prompt, bool masked) {
  line_output({prompt});
  if (keys_ != nullptr) return read_keys(masked);
  std::string answer = read_line().value_or(std::string());
  // Keep the first 255 characters, as at the keyboard.
  std::size_t at = 0;
  for (std::size_t count = 0; at < answer.size() && count < kMaxAnswer; ++count) {
    at += utf8_char_length(answer, at);
  }
  answer.resize(at);
  write(masked ? std::string(utf8_count(answer), '*') : answer);
  return answer;
}

}  // namespace quorvex
