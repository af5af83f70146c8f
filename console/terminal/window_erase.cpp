#include "console/terminal/window_erase.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>

#include "platform/retry.h"

namespace quorvex {
namespace {

// The bytes and how many of them count: a handler reads only the first `g_length`. The
// alert window runs in one thread, the one that replaces the bytes with its signals held
// back; another thread's handler finds the length 0 while they change.
std::string g_bytes;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
std::atomic<std::size_t> g_length{0};
std::atomic<bool> g_written{false};

}  // namespace

void set_window_erase(std::string_view bytes) {
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  g_length.store(0);
  g_bytes.assign(bytes);
  g_length.store(g_bytes.size());
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void write_window_erase(int fd) noexcept {
  const std::size_t size = g_length.exchange(0);
  if (size == 0) return;
  // A failure is let be: nothing could be done about it here.
  const char* const data = g_bytes.data();
  (void)transfer_all(
      size, [&](std::size_t done) noexcept { return ::write(fd, data + done, size - done); });
  g_written.store(true);
}

bool take_window_erased() noexcept {
  return g_written.exchange(false);
}

}  // namespace quorvex
