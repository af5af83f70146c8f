// Page-aligned memory for file buffers: the system copies between the page cache and a buffer
// fastest when the buffer starts on a page boundary, as file pages do.
#pragma once

#include <cstddef>
#include <memory>

namespace quorvex {

// Releases memory that allocate_page_aligned gave.
struct AlignedFree {
  void operator()(char* bytes) const noexcept;
};

using PageMemory = std::unique_ptr<char, AlignedFree>;

// At least `size` bytes starting on a page boundary; null when there is no memory for them.
PageMemory allocate_page_aligned(std::size_t size) noexcept;

}  // namespace quorvex
