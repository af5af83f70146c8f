/*
 * Takes the kernel's limits on dirty data from /proc and moves file ranges through the page cache
 * with system calls, keeping no state here between calls. An output range goes first to
 * start_writeback and later to write_back_and_drop, which ends in drop_pages once the data is
 * written. For an input, cached_pages is asked before the reads, so that drop_pages can spare what
 * was cached already. A /proc value that can't be read becomes 0, while the calls on a descriptor
 * return an error code.
 */
#include "platform/page_cache.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/page_size.h"
#include "platform/retry.h"

namespace quorvex {
namespace {

// The first number of the file, or 0 when it cannot be read.
std::uint64_t number_in(const char* path) noexcept {
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) return 0;
  unsigned long long value = 0;
  if (std::fscanf(file, "%llu", &value) != 1) value = 0;
  (void)std::fclose(file);
  return value;
}

// MemAvailable of /proc/meminfo in bytes, or 0.
std::uint64_t memory_available() noexcept {
  std::FILE* file = std::fopen("/proc/meminfo", "re");
  if (file == nullptr) return 0;
  std::uint64_t bytes = 0;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    unsigned long long kib = 0;
    // Lines with another label fail to match and give 0, so the loop goes on to the next one.
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
      bytes = std::uint64_t{kib} * 1024;
      break;
    }
  }
  (void)std::fclose(file);
  return bytes;
}

// To sync_file_range a length of 0 means through to the end of the file, so an empty range must be
// skipped by the caller, as WriteBehind::advance does.
int sync_range(int fd, std::uint64_t offset, std::uint64_t length, unsigned flags) noexcept {
  const int result = retry_interrupted([&] {
    return ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), flags);
  });
  return result == 0 ? 0 : errno;
}

}  // namespace

DirtyLimits read_dirty_limits() noexcept {
  DirtyLimits limits;
  limits.background_bytes = number_in("/proc/sys/vm/dirty_background_bytes");
  limits.background_ratio = static_cast<unsigned>(number_in("/proc/sys/vm/dirty_background_ratio"));
  limits.available = memory_available();
  return limits;
}

int start_writeback(int fd, std::uint64_t offset, std::uint64_t length) noexcept {
  return sync_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

int write_back_and_drop(int fd, std::uint64_t offset, std::uint64_t length) noexcept {
  const int error =
      sync_range(fd, offset, length,
                 SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  // DONTNEED passes over dirty pages, so the drop comes only after a writeback that succeeded.
  if (error == 0) (void)drop_pages(fd, offset, length);
  return error;
}

int drop_pages(int fd, std::uint64_t offset, std::uint64_t length) noexcept {
  // posix_fadvise returns the error number itself and does not set errno.
  return ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                         POSIX_FADV_DONTNEED);
}

int cached_pages(int fd, std::uint64_t offset, std::span<unsigned char> pages) noexcept {
  if (pages.empty()) return 0;
  const std::size_t length = pages.size() * page_size();
  // A mapping that is never touched brings no page in and costs no memory.
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
  if (map == MAP_FAILED) return errno;
  // The code is taken before munmap, which could overwrite errno.
  const int error = ::mincore(map, length, pages.data()) == 0 ? 0 : errno;
  (void)::munmap(map, length);
  if (error == 0) {
    // mincore defines only the lowest bit of each byte; the others are cleared so that callers can
    // test for nonzero.
    for (unsigned char& page : pages) page &= 1U;
  }
  return error;
}

}  // namespace quorvex
