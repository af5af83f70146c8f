// Bytes prepared for a signal handler to write: a handler may neither allocate nor compute them,
// so they are kept ready, replaced whenever what they undo changes (the terminal's mode, a window
// drawn over the shell's lines, the progress note). Two buffers, one filled while the other is
// the one in use, and an atomic index of the one in use, so that a signal in the middle of a
// change still finds whole bytes: the ones before or the ones after. A handler counts itself a
// reader of the buffer it writes, and a change waits until no handler in another thread reads
// the buffer it is about to fill (two changes in a row would otherwise refill the one a slow
// handler is still writing).
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <string_view>

namespace quorvex {

class SignalBytes {
 public:
  // Holds `bytes` for the handlers from now on. From one thread, never from a handler; a handler
  // that interrupts it writes the bytes before. May allocate (std::bad_alloc), and then holds
  // none, which leaves the terminal as a missing step would rather than half a step. Waits
  // while a handler in another thread writes the buffer it fills.
  void set(std::string_view bytes);
  // Holds none.
  void clear() noexcept { current_.store(-1); }

  // Writes the bytes held to `fd`; a failure is let be, since nothing could be done about it in
  // a handler. Async-signal-safe. True when there were bytes to write.
  bool write_to(int fd) noexcept { return write_held(fd, false); }
  // As write_to, but the bytes are written once: the first writer takes them, and they are
  // none afterwards.
  bool write_once(int fd) noexcept { return write_held(fd, true); }

 private:
  // Writes the buffer in use, counted as its reader meanwhile; with `take`, the bytes are none
  // afterwards.
  bool write_held(int fd, bool take) noexcept;

  std::array<std::string, 2> buffers_;
  std::atomic<int> current_{-1};               // the buffer in use, -1 for none
  std::array<std::atomic<int>, 2> readers_{};  // handlers writing each buffer
  static_assert(std::atomic<int>::is_always_lock_free, "a handler may not take a lock");
};

}  // namespace quorvex
