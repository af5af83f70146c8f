/*
 * Asks sysconf on the first call and keeps the answer in a function-local static, whose
 * initialisation is thread-safe.
 */
#include "platform/page_size.h"

#include <unistd.h>

namespace quorvex {

std::size_t page_size() noexcept {
  static const std::size_t size = [] {
    const long asked = ::sysconf(_SC_PAGESIZE);
    return asked > 0 ? static_cast<std::size_t>(asked) : std::size_t{4096};
  }();
  return size;
}

}  // namespace quorvex
