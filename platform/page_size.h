// The size of a page of memory (and of the page cache), as the system gives it: the one place it
// is asked, for page-aligned buffers, pages of their own for a secret and the page cache's ranges.
#pragma once

#include <cstddef>

namespace quorvex {

// The system's page size, asked once; 4096 should the system not say.
std::size_t page_size() noexcept;

}  // namespace quorvex
