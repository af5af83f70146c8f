/*
 * Hands out page-aligned buffers whose deleter returns them with free, the counterpart of
 * aligned_alloc.
 */
#include "platform/page_memory.h"

#include <cstdlib>

#include "platform/page_size.h"

namespace quorvex {

void AlignedFree::operator()(char* bytes) const noexcept {
  std::free(bytes);
}

PageMemory allocate_page_aligned(std::size_t size) noexcept {
  const std::size_t page = page_size();
  // Keeps the rounding below from wrapping round to a small size.
  if (size > static_cast<std::size_t>(-1) - page) return nullptr;
  // With 4096-byte pages, 5000 bytes become 8192.
  const std::size_t rounded = (size + page - 1) / page * page;
  return PageMemory(static_cast<char*>(std::aligned_alloc(page, rounded)));
}

}  // namespace quorvex
