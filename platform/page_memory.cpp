#include "platform/page_memory.h"

#include <cstdlib>

namespace quorvex {

void AlignedFree::operator()(char* bytes) const noexcept {
  std::free(bytes);
}

PageMemory allocate_page_aligned(std::size_t size) noexcept {
  constexpr std::size_t kPage = 4096;
  if (size > static_cast<std::size_t>(-1) - kPage) return nullptr;
  const std::size_t rounded = (size + kPage - 1) / kPage * kPage;
  return PageMemory(static_cast<char*>(std::aligned_alloc(kPage, rounded)));
}

}  // namespace quorvex
