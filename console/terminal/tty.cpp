#include "console/terminal/tty.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "console/terminal/window_erase.h"
#include "platform/files.h"
#include "platform/retry.h"
#include "platform/signal_bytes.h"
#include "platform/signals.h"

namespace quorvex {

// What the signal handlers need, kept where they can reach it without allocating.
namespace {

struct RestoreRecord {
  std::atomic<bool> active{false};
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
  termios raw{};
  SignalBytes leave;   // attributes off, cursor shown, the normal screen back
  SignalBytes resume;  // after a stop: the alternate screen again
};

RestoreRecord g_record;
// The cursor stands on a row with text, so the end of the program writes a line break first.
std::atomic<bool> g_cursor_on_text{false};
// Set by SIGWINCH and by a resume from a stop: the screen must be laid out and drawn again.
volatile std::sig_atomic_t g_resize_asked = 0;
// Set by SIGWINCH alone: the terminal's size changed.
volatile std::sig_atomic_t g_size_changed = 0;
// Set while a Ctrl-Z stop is under way; still set afterwards when the system discarded the
// stop (a process group without job control), so raw mode must be taken again at once.
volatile std::sig_atomic_t g_stop_pending = 0;

// Puts the terminal back as it was found; with `line_break`, then starts a new line when the
// cursor stands on a row with text. Async-signal-safe.
void restore_terminal(bool line_break) noexcept {
  if (!g_record.active.exchange(false)) return;
  ::tcsetattr(g_record.in_fd, TCSANOW, &g_record.saved);
  write_window_erase(g_record.out_fd);  // a window drawn over the shell's lines, if any
  g_record.leave.write_to(g_record.out_fd);
  if (line_break && g_cursor_on_text.exchange(false)) (void)!::write(g_record.out_fd, "\r\n", 2);
}

// The terminal's part of every end of the run while raw mode holds (see platform/signals.h).
void restore_at_end(int sig) noexcept {
  // After Ctrl-C the shell starts a new line itself; after any other end it may write a
  // message (such as "Terminated") that must not stand behind the program's text.
  restore_terminal(sig != SIGINT);
}

// Takes raw mode again after a stop. Async-signal-safe.
void reenter_raw_mode() noexcept {
  g_stop_pending = 0;
  if (!g_record.active.load() && g_record.in_fd >= 0) {
    ::tcsetattr(g_record.in_fd, TCSANOW, &g_record.raw);
    g_record.resume.write_to(g_record.out_fd);
    g_record.active.store(true);
    g_resize_asked = 1;
  }
}

// Where the process stands to its terminal's job control.
enum class Standing { kForeground, kBackground, kGone };

// Async-signal-safe.
Standing standing_at(int fd) noexcept {
  const pid_t foreground = ::tcgetpgrp(fd);
  if (foreground >= 0)
    return foreground == ::getpgrp() ? Standing::kForeground : Standing::kBackground;
  // A terminal that is not the process's controlling one has no job control to heed; one that
  // hung up (EIO) is gone.
  return errno == ENOTTY ? Standing::kForeground : Standing::kGone;
}

// In the background the terminal is the shell's: the program stops again, as a job that reads or
// sets its terminal from the background is stopped (by SIGTTOU), until it is continued in the
// foreground. Should the system discard the stop (a process group that no job-control shell looks
// after), the stop stays pending and the terminal is taken back once the program is in the
// foreground. Async-signal-safe.
void wait_in_background() noexcept {
  restore_terminal(false);  // still raw after a stop that could not be caught (SIGSTOP)
  g_stop_pending = 1;
  ::raise(SIGTTOU);  // stops the process once the handler returns, unless it is discarded
}

// After a stop: raw mode again in the foreground, another stop in the background, nothing on a
// terminal that is gone (the next read finds the hang-up). Async-signal-safe.
void take_terminal_back() noexcept {
  if (g_record.in_fd < 0) return;
  switch (standing_at(g_record.in_fd)) {
    case Standing::kForeground:
      reenter_raw_mode();
      break;
    case Standing::kBackground:
      wait_in_background();
      break;
    case Standing::kGone:
      break;
  }
}

void on_stop(int /*signal*/);

void on_continue(int /*signal*/) {
  const int saved_errno = errno;
  take_terminal_back();
  set_signal_action(SIGTSTP, on_stop);
  errno = saved_errno;
}

void on_stop(int /*signal*/) {
  const int saved_errno = errno;
  restore_terminal(false);
  g_stop_pending = 1;
  set_signal_action(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);  // stops the process once this handler returns, unless it is discarded
  errno = saved_errno;
}

void on_resize(int /*signal*/) {
  g_size_changed = 1;
  g_resize_asked = 1;
}

// Takes raw mode again when a Ctrl-Z did not stop the program: the system discards the stop for
// a process group that no job-control shell looks after.
void resume_if_not_stopped() noexcept {
  if (g_stop_pending == 0) return;
  take_terminal_back();
  set_signal_action(SIGTSTP, on_stop);
}

void restore_at_exit() {
  restore_terminal(true);
}

}  // namespace

void end_as_hangup() noexcept {
  // The same cleanups as a SIGHUP's (the reserved space cut, the screen and the terminal put
  // back as far as they still can be), even where SIGHUP is ignored.
  end_by_signal(SIGHUP);
}

void write_terminal(int fd, std::string_view bytes) noexcept {
  if (!write_all(fd, bytes)) end_as_hangup();
}

bool terminal_hung_up(int fd) noexcept {
  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) return errno == EIO;
  // A pseudo-terminal whose other end has just closed may still answer, but reports the hang-up.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

ScreenSize terminal_size(int fd) noexcept {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    return ScreenSize{size.ws_row, size.ws_col};
  }
  return {};
}

std::optional<CursorPlace> ask_cursor_place(int in_fd, int out_fd, std::string_view query,
                                            bool one_based, int timeout_ms,
                                            std::string& typed_ahead) {
  if (query.empty() || !write_all(out_fd, query)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The answer's bytes so far, and the two numbers in it.
  std::string answer;
  int numbers[2] = {0, 0};
  int number = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd p{in_fd, POLLIN, 0};
    const int polled = ::poll(&p, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    unsigned char byte = 0;
    const ssize_t n = retry_interrupted([&] { return ::read(in_fd, &byte, 1); });
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) break;
    const char ch = static_cast<char>(byte);
    const bool fits = answer.empty()           ? ch == '\x1b'
                      : answer.size() == 1     ? ch == '['
                      : ch >= '0' && ch <= '9' ? answer.size() < 16
                      : ch == ';'              ? number == 0 && answer.back() != '['
                      : ch == 'R'              ? number == 1 && answer.back() != ';'
                                               : false;
    if (!fits) {
      // Not an answer after all: keys typed ahead, kept for the key decoder.
      typed_ahead += answer;
      answer.clear();
      numbers[0] = numbers[1] = number = 0;
      if (ch != '\x1b') {
        typed_ahead += ch;
        continue;
      }
    }
    answer += ch;
    // Held under 100000, far past any screen, so that a long run of digits cannot overflow.
    if (ch >= '0' && ch <= '9') {
      numbers[number] = std::min(numbers[number] * 10 + (ch - '0'), 99999);
    }
    if (ch == ';') number = 1;
    if (ch == 'R') {
      const int base = one_based ? 1 : 0;
      return CursorPlace{std::max(0, numbers[0] - base), std::max(0, numbers[1] - base)};
    }
  }
  typed_ahead += answer;
  return std::nullopt;
}

TtyKeys::TtyKeys(int fd, int size_fd, KeyDecoder decoder, int escape_timeout_ms)
    : fd_(fd),
      size_fd_(size_fd),
      escape_timeout_ms_(escape_timeout_ms),
      decoder_(std::move(decoder)) {}

std::optional<Resize> TtyKeys::take_resize() {
  resume_if_not_stopped();
  if (g_resize_asked == 0) return std::nullopt;
  g_resize_asked = 0;
  const bool size_changed = g_size_changed != 0;
  g_size_changed = 0;
  return Resize{terminal_size(size_fd_), size_changed};
}

int TtyKeys::wait_for_input(int timeout_ms, std::optional<Resize>& resize) {
  // The signals that ask for a resize are held back from the check of the flag until the wait
  // itself, so that one arriving in between interrupts the wait instead of being missed.
  sigset_t resize_signals, previous;
  sigemptyset(&resize_signals);
  sigaddset(&resize_signals, SIGWINCH);
  sigaddset(&resize_signals, SIGCONT);
  ::sigprocmask(SIG_BLOCK, &resize_signals, &previous);
  resize = take_resize();
  if (resize) {
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return 0;
  }
  pollfd p{fd_, POLLIN, 0};
  timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
  const int polled = ::ppoll(&p, 1, timeout_ms < 0 ? nullptr : &timeout, &previous);
  const int saved_errno = errno;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = saved_errno;
  return polled;
}

KeyEvent TtyKeys::next() {
  while (ready_at_ >= ready_.size()) {
    ready_.clear();
    ready_at_ = 0;
    if (ended_) return Key{KeyCode::kEndOfInput, {}};
    if (unread_at_ < unread_.size()) {
      const auto byte = static_cast<unsigned char>(unread_[unread_at_++]);
      for (Key& key : decoder_.feed(byte)) ready_.push_back(std::move(key));
      if (unread_at_ == unread_.size()) {
        unread_.clear();
        unread_at_ = 0;
      }
      continue;
    }
    std::optional<Resize> resize;
    const int polled = wait_for_input(decoder_.pending() ? escape_timeout_ms_ : -1, resize);
    if (resize) return *resize;
    if (polled < 0) {
      if (errno != EINTR) end_as_hangup();
      continue;
    }
    if (polled == 0) {
      if (observer_) {
        if (!observed_.empty()) observer_(std::exchange(observed_, {}));
        observer_({});
      }
      ready_ = decoder_.flush();
      continue;
    }
    unsigned char byte = 0;
    const ssize_t n = ::read(fd_, &byte, 1);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      end_as_hangup();
    }
    if (n == 0) {
      // In raw mode only a terminal that went away has no more input to give; a key half
      // typed is not taken for an answer.
      if (terminal_hung_up(fd_)) end_as_hangup();
      ended_ = true;
      ready_ = decoder_.flush();
      continue;
    }
    for (Key& key : decoder_.feed(byte)) ready_.push_back(std::move(key));
    if (observer_) {
      observed_ += static_cast<char>(byte);
      if (!decoder_.pending()) observer_(std::exchange(observed_, {}));
    }
  }
  return ready_[ready_at_++];
}

RawMode::RawMode(int in_fd, int out_fd) {
  termios saved{};
  if (!::isatty(in_fd) || ::tcgetattr(in_fd, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // the console echoes what it accepts
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // every key at once, not whole lines
  raw.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);  // ^V and ^O reach the program as keys
  // ISIG stays on: Ctrl-C, Ctrl-\ and Ctrl-Z keep their usual meaning.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);  // Enter arrives as CR unchanged
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);    // ^S and ^Q do not freeze the output
  raw.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);  // keep the eighth bit of UTF-8 bytes
  raw.c_cc[VMIN] = 1;                             // a read returns as soon as one byte came
  raw.c_cc[VTIME] = 0;
  // Output processing stays as it was, so a line feed still returns the carriage.

  g_record.in_fd = in_fd;
  g_record.out_fd = out_fd;
  g_record.saved = saved;
  g_record.raw = raw;
  g_resize_asked = 0;
  if (::tcsetattr(in_fd, TCSANOW, &raw) != 0) return;
  g_record.active.store(true);
  active_ = true;
  erase_ = saved.c_cc[VERASE] != _POSIX_VDISABLE ? saved.c_cc[VERASE] : 0x7F;

  static bool installed_once = false;
  if (!installed_once) {
    installed_once = true;
    std::atexit(restore_at_exit);
  }
  (void)add_cleanup(CleanupStage::kTerminal, restore_at_end);
  set_signal_action(SIGTSTP, on_stop);
  set_signal_action(SIGCONT, on_continue);
  set_signal_action(SIGWINCH, on_resize);
}

RawMode::~RawMode() {
  if (!active_) return;
  restore_terminal(false);
  remove_cleanup(restore_at_end);
  set_signal_action(SIGTSTP, SIG_DFL);
  set_signal_action(SIGCONT, SIG_DFL);
  set_signal_action(SIGWINCH, SIG_DFL);
  g_record.in_fd = -1;
}

void RawMode::set_terminal_bytes(std::string_view leave, std::string_view resume) {
  g_record.leave.set(leave);
  g_record.resume.set(resume);
}

void set_cursor_on_text(bool on_text) noexcept {
  g_cursor_on_text.store(on_text);
}

bool cursor_on_text() noexcept {
  return g_cursor_on_text.load();
}

bool is_terminal(int fd) noexcept {
  return ::isatty(fd) == 1;
}

}  // namespace quorvex
