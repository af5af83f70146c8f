// The one retry of system calls: a call that a signal interrupted is made again, and a transfer
// that fell short goes on from where it stopped. Async-signal-safe (no allocation, no
// exception), so a signal handler may use it too. Shared by the terminal layer and the file
// services, below both.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace quorvex {

// What a transfer moved, and the errno that stopped it (0 when none did).
struct Transfer {
  std::size_t count = 0;
  int error = 0;

  bool operator==(const Transfer&) const = default;
};

// Calls `call()` again while it fails with EINTR; returns its last result, errno as it left it.
template <typename Call>
auto retry_interrupted(Call call) noexcept(noexcept(call())) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Moves `size` bytes by calls of `call(done)`, each given the count moved so far and returning
// what read, write, pread or pwrite return. Goes on after a short count and after EINTR; stops
// at a failure, with its errno, or at a call that moves nothing (the end of a file for a read, a
// write that stores nothing without saying why: retrying would spin), with code 0.
template <typename Call>
Transfer transfer_all(std::size_t size, Call call) noexcept(noexcept(call(std::size_t{}))) {
  Transfer done;
  while (done.count < size) {
    const ssize_t count = retry_interrupted([&] { return call(done.count); });
    if (count < 0) {
      done.error = errno;
      break;
    }
    if (count == 0) break;
    done.count += static_cast<std::size_t>(count);
  }
  return done;
}

}  // namespace quorvex
