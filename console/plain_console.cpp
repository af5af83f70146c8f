#include "console/plain_console.h"

#include <variant>

#include "console/model/line_edit.h"
#include "console/terminal/tty.h"
#include "platform/files.h"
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
    if (!text.empty()) line_ended_ = text.back() == '\n';
  }
}

PlainConsole::~PlainConsole() {
  // Lines start with their break, so the last would end without one: a script's next output
  // starts a line of its own. On a terminal the session ends the line.
  if (!terminal_output_ && !line_ended_) (void)write_all(out_fd_, "\n");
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
  if (!seekable_) seekable_ = is_seekable_file(in_fd_);
  const std::size_t want = *seekable_ ? ahead_.size() : 1;
  const long n = read_some(in_fd_, std::span(ahead_).first(want));
  if (n <= 0) {
    // A terminal that went away ends the run; the line read so far is not an answer.
    if (terminal_hung_up(in_fd_)) end_as_hangup();
    ended_ = true;
    return false;
  }
  ahead_at_ = 0;
  ahead_end_ = static_cast<std::size_t>(n);
  byte = ahead_[ahead_at_++];
  return true;
}

void PlainConsole::give_back() {
  if (ahead_at_ < ahead_end_) {
    // Should the position not move back, the bytes stay here for the next answer.
    if (!move_back(in_fd_, ahead_end_ - ahead_at_)) return;
  }
  // What was read of the line (the key, it may be) does not stay behind here.
  wipe(ahead_);
  ahead_at_ = 0;
  ahead_end_ = 0;
}

bool PlainConsole::take(LineEditor& editor, const Key& key) {
  const LineEditor::Echo echo = editor.apply(key);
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
  return echo.done;
}

bool PlainConsole::take_all(LineEditor& editor, std::vector<Key>& keys) {
  bool done = false;
  for (Key& key : keys) {
    if (!done) done = take(editor, key);
    wipe(key.text);
  }
  return done;
}

bool PlainConsole::read_line(LineEditor& editor) {
  // The bytes of the line are the keys a terminal would have sent: decoded and edited as typed
  // keys are. The line ends at its line feed, whatever the decoder holds; an Enter before it
  // (a carriage return) ends the answer, and the rest of the line is dropped.
  KeyDecoder decoder(0x7F, KeyTable::defaults(), locale_.encoding);
  bool any = false;
  bool done = false;
  char byte = 0;
  while (next_byte(byte)) {
    any = true;
    if (byte == '\n') break;
    if (done) continue;
    std::vector<Key> keys = decoder.feed(static_cast<unsigned char>(byte));
    done = take_all(editor, keys);
  }
  byte = 0;
  if (!done) {
    std::vector<Key> keys = decoder.flush();
    take_all(editor, keys);
  }
  give_back();
  return any;
}

void PlainConsole::read_keys(LineEditor& editor) {
  for (;;) {
    const KeyEvent event = keys_->next();
    // Plain lines stay as they were written: a change of the terminal's size redraws nothing.
    const Key* key = std::get_if<Key>(&event);
    if (key == nullptr) continue;
    if (take(editor, *key)) break;
  }
  if (!live_echo_) write(controls_replaced(editor.shown()));
}

void PlainConsole::read_answer(std::string_view prompt, LineEditor& editor) {
  line_output({prompt});
  if (keys_ != nullptr) {
    read_keys(editor);
    return;
  }
  read_line(editor);
  write(controls_replaced(editor.shown()));
}

std::string PlainConsole::prompted_input(std::string_view prompt) {
  LineEditor editor(false);
  read_answer(prompt, editor);
  return std::string(editor.answer());
}

std::size_t PlainConsole::prompted_key(std::string_view prompt, std::span<char> room) {
  LineEditor editor(true, room);
  read_answer(prompt, editor);
  return editor.answer().size();
}

}  // namespace quorvex
