// The terminal device: raw keyboard mode held by an RAII guard and restored on every way out
// (normal end, exceptions, exit, fatal signals), key sources, and the write loop.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/model/key_source.h"
#include "console/model/keys.h"

namespace quorvex {

// Ends the program as a hang-up of the terminal does: the terminal restored as far as it still
// can be (the cleanups of every end, platform/signals.h), then the end by SIGHUP (exit status
// 129), even where SIGHUP is ignored. For a terminal that can no longer be read
// or written: a run that goes on blind would report nothing true.
[[noreturn]] void end_as_hangup() noexcept;

// Writes all of `bytes` to the terminal; a failure ends the program as a hang-up does.
void write_terminal(int fd, std::string_view bytes) noexcept;

// The terminal's size in rows and columns, or 0 by 0 when the system does not know it.
ScreenSize terminal_size(int fd) noexcept;

// True when `fd` is a terminal that has hung up (its other end closed, its line dropped): it no
// longer answers (EIO) or it reports the hang-up. False for a terminal that is still there,
// whose end of input is a Ctrl-D typed at the start of a line, and for what is not a terminal.
bool terminal_hung_up(int fd) noexcept;

// Where a terminal's cursor stands, counted from 0.
struct CursorPlace {
  int row = 0, column = 0;
  friend bool operator==(const CursorPlace&, const CursorPlace&) = default;
};

// Asks the terminal on `out_fd` where its cursor stands, with `query` (terminfo's u7), and reads
// its answer, ESC [ row ; column R, from `in_fd`, which is in raw mode, so that the answer is
// never echoed; `one_based`: the answer counts rows and columns from 1 (u6's %i). Waits at most
// `timeout_ms` for it and reads nothing past it. Bytes that come before it (keys typed ahead)
// are added to `typed_ahead`. Absent when no answer came in time.
std::optional<CursorPlace> ask_cursor_place(int in_fd, int out_fd, std::string_view query,
                                            bool one_based, int timeout_ms,
                                            std::string& typed_ahead);

// Keys read from a terminal in raw mode through `decoder`. A read error, or an end of input
// that finds the terminal hung up, ends the program as a hang-up does (a key half typed is not
// taken); any other end of its input ends the keys. A lone Esc is told from the start of a
// sequence by a short pause: bytes of one sequence arrive together. Bytes are read one at a
// time and no more once a key is complete, so that what was typed ahead past the last answer
// stays in the terminal for whoever reads it next (the shell, a script's next command). A change of
// the terminal's size or a resume from Ctrl-Z is handed out as one Resize, with the size the
// terminal on `size_fd` has then, by next() or, between key reads, by take_resize().
class TtyKeys final : public KeySource {
 public:
  TtyKeys(int fd, int size_fd, KeyDecoder decoder, int escape_timeout_ms = kEscapeTimeoutMs);
  KeyEvent next() override;
  bool ended() const override { return ended_ && ready_at_ >= ready_.size(); }
  std::optional<Resize> take_resize() override;
  // Shows `observer` the bytes of each key or sequence once the decoder has them all (a lone Esc
  // when the pause completes it), and then no bytes when a pause completed what the decoder
  // held: for a tool that shows what the terminal sends.
  void observe_input(std::function<void(std::string_view)> observer) {
    observer_ = std::move(observer);
  }
  // Bytes read from the terminal by someone else (keys typed ahead of an answer to a query),
  // decoded before anything more is read.
  void unread(std::string_view bytes) { unread_ += bytes; }

 private:
  // Waits for a byte (-1: without end) as poll() does; a resize asked for before or during the
  // wait ends it and is handed back instead.
  int wait_for_input(int timeout_ms, std::optional<Resize>& resize);

  int fd_;
  int size_fd_;
  int escape_timeout_ms_;
  KeyDecoder decoder_;
  std::function<void(std::string_view)> observer_;
  std::string observed_;  // the bytes of the sequence under way, for the observer
  std::string unread_;    // see unread(), from unread_at_ on
  std::size_t unread_at_ = 0;
  std::vector<Key> ready_;
  std::size_t ready_at_ = 0;
  bool ended_ = false;
};

// Raw keyboard mode on a terminal for the guard's lifetime. Keys arrive one by one and are not
// echoed; Ctrl-C still raises SIGINT. The terminal's restore is one of the cleanups of every
// end of the run (platform/signals.h): a signal whose default action ends the process, a
// hang-up, a fatal error; a signal that was ignored when raw mode began stays ignored. Ctrl-Z
// restores the terminal while stopped. Continued in the foreground, the program takes raw mode
// again; continued in the background (the shell's bg), it leaves the terminal as the shell has
// it and stops again, as a job that reads the terminal from the background is stopped, until
// the shell's fg continues it in the foreground. One guard at a time.
class RawMode {
 public:
  RawMode(int in_fd, int out_fd);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  // False when the input is not a terminal or its mode could not be set.
  bool active() const noexcept { return active_; }
  // The terminal's erase character (what its Backspace key sends).
  unsigned char erase() const noexcept { return erase_; }
  // Bytes written to the terminal when it is restored (`leave`: attributes off, cursor shown,
  // the normal screen back) and when raw mode is taken again after a stop (`resume`: the
  // alternate screen again). Throws std::bad_alloc when memory runs out; the bytes that could
  // not be kept are then none.
  static void set_terminal_bytes(std::string_view leave, std::string_view resume);

 private:
  bool active_ = false;
  unsigned char erase_ = 0x7F;
};

// Tells whether the terminal's cursor stands on a row with text (behind a message, say): the
// end of the program then writes a line break first, so that the shell's prompt starts on a
// row of its own. An end by SIGINT leaves it to the shell, which starts a new line itself.
void set_cursor_on_text(bool on_text) noexcept;
bool cursor_on_text() noexcept;

// True when `fd` is a terminal.
bool is_terminal(int fd) noexcept;

}  // namespace quorvex
