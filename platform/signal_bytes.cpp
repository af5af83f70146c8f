#include "platform/signal_bytes.h"

#include <unistd.h>

#include <cstddef>

#include "platform/retry.h"

namespace quorvex {

void SignalBytes::set(std::string_view bytes) {
  if (bytes.empty()) {
    clear();
    return;
  }
  const int next = current_.load() == 0 ? 1 : 0;
  std::string& buffer = buffers_[static_cast<std::size_t>(next)];
  try {
    buffer.assign(bytes);
  } catch (...) {
    clear();
    throw;
  }
  current_.store(next);
}

void SignalBytes::write_buffer(int fd, const std::string& bytes) noexcept {
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  (void)transfer_all(
      size, [&](std::size_t done) noexcept { return ::write(fd, data + done, size - done); });
}

bool SignalBytes::write_to(int fd) const noexcept {
  const int in_use = current_.load();
  if (in_use < 0) return false;
  write_buffer(fd, buffers_[static_cast<std::size_t>(in_use)]);
  return true;
}

bool SignalBytes::write_once(int fd) noexcept {
  const int in_use = current_.exchange(-1);
  if (in_use < 0) return false;
  write_buffer(fd, buffers_[static_cast<std::size_t>(in_use)]);
  return true;
}

}  // namespace quorvex
