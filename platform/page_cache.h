// The page cache's side of a long copy: the system's limits on unwritten data, writeback of a
// file's range started and waited for, a range's pages dropped, and which pages of a range are
// cached. Every call gives the system's error code as its result (0 when it succeeded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/page_size.h"

namespace quorvex {

// What the system allows of unwritten file data before its own writeback starts: a byte count,
// or (when that is 0) a percentage of the memory available. 0 where a value could not be read.
struct DirtyLimits {
  std::uint64_t background_bytes = 0;
  unsigned background_ratio = 0;
  std::uint64_t available = 0;  // bytes of memory available, as /proc/meminfo gives them

  bool operator==(const DirtyLimits&) const = default;
};

// Reads /proc/sys/vm/dirty_background_bytes and _ratio and MemAvailable of /proc/meminfo.
DirtyLimits read_dirty_limits() noexcept;

// Starts the writeback of the dirty pages of [offset, offset + length) of `fd`, waiting for none.
int start_writeback(int fd, std::uint64_t offset, std::uint64_t length) noexcept;

// Writes back [offset, offset + length) of `fd` and waits until it is on the disk, then drops its
// pages from the page cache. The code is that of the writeback; the drop is only a hint.
int write_back_and_drop(int fd, std::uint64_t offset, std::uint64_t length) noexcept;

// Drops the clean pages of [offset, offset + length) of `fd` from the page cache (a hint).
int drop_pages(int fd, std::uint64_t offset, std::uint64_t length) noexcept;

// Marks in `pages` (one byte a page of page_size(), 1 for cached) which pages of the file's range
// from `offset` (a multiple of the page size) are in the page cache; the range is pages.size()
// pages long.
int cached_pages(int fd, std::uint64_t offset, std::span<unsigned char> pages) noexcept;

}  // namespace quorvex
