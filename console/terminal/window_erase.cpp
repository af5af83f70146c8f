#include "console/terminal/window_erase.h"

#include <atomic>

#include "platform/signal_bytes.h"

namespace quorvex {
namespace {

// The bytes, replaced after every frame by the thread that draws; a handler takes them once.
SignalBytes g_erase;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
std::atomic<bool> g_written{false};

}  // namespace

void set_window_erase(std::string_view bytes) {
  g_erase.set(bytes);
}

void write_window_erase(int fd) noexcept {
  if (g_erase.write_once(fd)) g_written.store(true);
}

bool take_window_erased() noexcept {
  return g_written.exchange(false);
}

}  // namespace quorvex
