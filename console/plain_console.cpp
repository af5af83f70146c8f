#include "console/plain_console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <variant>

#include "console/model/line_edit.h"
#include "console/terminal/tty.h"
#include "text/controls.h"
#include "text/width.h"
#include "text/wipe.h"

namespace quorvex {

// Not const: writing changes what the console has shown.
void PlainConsole::write(std::string_view text) {  // NOLINT(readability-make-member-function-const)
  if (terminal_output_) {
    if (locale_.encoding == Encoding::kUtf8) {
      write_terminal(out_fd_, text);
    } else {
      // A terminal in an 8-bit locale shows "?" for a byte the locale has no character for.
      std::string shown(text);
      for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && !locale_.high_bytes.test(byte - 0x80U)) c = '?';
      }
      write_terminal(out_fd_, shown);
    }
    if (!text.empty()) set_cursor_on_text(text.back() != '\n');
  } else {
    (void)write_all(out_fd_, text);
  }
}

void PlainConsole::line_output(std::initializer_list<LineValue> values) {
  std::string line(1, '\n');
  line += controls_replaced(format_values(values));
  write(line);
}

bool PlainConsole::input_ended() const {
  if (keys_ != nullptr) return keys_->ended();
  return ended_ && ahead_at_ >= ahead_end_;
}

bool PlainConsole::next_byte(char& byte) {
  if (ahead_at_ < ahead_end_) {
    byte = ahead_[ahead_at_++];
    return true;
  }
  if (ended_) return false;
  if (!seekable_) {
    struct stat info {};
    seekable_ =
        ::fstat(in_fd_, &info) == 0 && S_ISREG(info.st_mode) && ::lseek(in_fd_, 0, SEEK_CUR) >= 0;
  }
  const std::size_t want = *seekable_ ? ahead_.size() : 1;
  for (;;) {
    const ssize_t n = ::read(in_fd_, ahead_.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    ahead_at_ = 0;
    ahead_end_ = static_cast<std::size_t>(n);
    byte = ahead_[ahead_at_++];
    return true;
  }
}

void PlainConsole::give_back() {
  if (ahead_at_ < ahead_end_) {
    const auto unread = static_cast<off_t>(ahead_end_ - ahead_at_);
    // Should the position not move back, the bytes stay here for the next answer.
    if (::lseek(in_fd_, -unread, SEEK_CUR) < 0) return;
  }
  // What was read of the line (the key, it may be) does not stay behind here.
  wipe(ahead_);
  ahead_at_ = 0;
  ahead_end_ = 0;
}

std::optional<std::string> PlainConsole::read_line() {
  std::string line(kMaxLineBytes, '\0');
  const std::optional<std::size_t> size = read_line(line);
  if (!size) return std::nullopt;
  line.resize(*size);
  return line;
}

std::optional<std::size_t> PlainConsole::read_line(std::span<char> room) {
  std::size_t size = 0;
  const std::size_t limit = std::min(room.size(), kMaxLineBytes);
  bool any = false;
  bool cut = false;
  char previous = 0;
  char byte = 0;
  while (next_byte(byte)) {
    any = true;
    if (byte == '\n') {
      if (!cut && previous == '\r') room[--size] = 0;
      give_back();
      return size;
    }
    // Memory stays the same for a line without end: what does not fit is read and dropped.
    if (size < limit) {
      room[size++] = byte;
    } else {
      cut = true;
    }
    previous = byte;
  }
  byte = 0;
  give_back();
  if (!any) return std::nullopt;
  return size;
}

void PlainConsole::read_keys(LineEditor& editor) {
  for (;;) {
    const KeyEvent event = keys_->next();
    // Plain lines stay as they were written: a change of the terminal's size redraws nothing.
    const Key* key = std::get_if<Key>(&event);
    if (key == nullptr) continue;
    const LineEditor::Echo echo = editor.apply(*key);
    if (live_echo_) {
      if (echo.erase) {
        // Back over the columns the character took (a combining mark took none).
        const auto columns = static_cast<std::size_t>(text_width(echo.erased, locale_.encoding));
        std::string back(columns, '\b');
        back.append(columns, ' ');
        back.append(columns, '\b');
        write(back);
      }
      write(controls_replaced(echo.text));
    }
    if (echo.done) break;
  }
  if (!live_echo_) write(controls_replaced(editor.shown()));
}

std::string PlainConsole::prompted_input(std::string_view prompt, bool masked) {
  line_output({prompt});
  if (keys_ != nullptr) {
    LineEditor editor(masked);
    read_keys(editor);
    return std::string(editor.answer());
  }
  std::string answer = read_line().value_or(std::string());
  // Keep the first 255 characters, as at the keyboard.
  answer.resize(first_characters(answer, kMaxAnswer, locale_.encoding));
  if (masked) {
    write(std::string(count_characters(answer, locale_.encoding), '*'));
  } else {
    // Shown as typed at the keyboard: a Tab as one blank, other controls as "?".
    std::string shown = answer;
    std::replace(shown.begin(), shown.end(), '\t', ' ');
    write(controls_replaced(shown));
  }
  return answer;
}

std::size_t PlainConsole::prompted_key(std::string_view prompt, std::span<char> room) {
  line_output({prompt});
  if (keys_ != nullptr) {
    LineEditor editor(true, room);
    read_keys(editor);
    return editor.answer().size();
  }
  const std::size_t size = read_line(room).value_or(0);
  // Keep the first 255 characters, as at the keyboard; the rest is wiped.
  const std::string_view answer(room.data(), size);
  const std::size_t kept = first_characters(answer, kMaxAnswer, locale_.encoding);
  wipe(room.subspan(kept, size - kept));
  write(std::string(count_characters(answer.substr(0, kept), locale_.encoding), '*'));
  return kept;
}

}  // namespace quorvex
