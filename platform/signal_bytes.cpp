#include "platform/signal_bytes.h"

#include <cstddef>
#include <thread>

#include "platform/files.h"

namespace quorvex {

void SignalBytes::set(std::string_view bytes) {
  if (bytes.empty()) {
    clear();
    return;
  }
  const int next = current_.load() == 0 ? 1 : 0;
  // A handler on this thread cannot be reading it now; one on another thread may, briefly.
  while (readers_[static_cast<std::size_t>(next)].load() != 0) std::this_thread::yield();
  std::string& buffer = buffers_[static_cast<std::size_t>(next)];
  try {
    buffer.assign(bytes);
  } catch (...) {
    clear();
    throw;
  }
  current_.store(next);
}

bool SignalBytes::write_held(int fd, bool take) noexcept {
  for (;;) {
    int in_use = current_.load();
    if (in_use < 0) return false;
    std::atomic<int>& readers = readers_[static_cast<std::size_t>(in_use)];
    readers.fetch_add(1);
    // Counted before the buffer can be refilled: a change that switched buffers in between is
    // seen here, and the reading starts again on the new one.
    const bool still =
        take ? current_.compare_exchange_strong(in_use, -1) : current_.load() == in_use;
    if (still) {
      (void)write_all(fd, buffers_[static_cast<std::size_t>(in_use)]);
    }
    readers.fetch_sub(1);
    if (still) return true;
  }
}

}  // namespace quorvex
