#include "platform/reserved_space.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <limits>

#include "platform/files.h"
#include "platform/retry.h"
#include "platform/signals.h"

namespace quorvex {
namespace {

// The files with space reserved, as the signal handler reads them; -1 marks a free slot.
std::array<std::atomic<int>, 4> g_reserved = {-1, -1, -1, -1};
// Set, for good, once a signal that ends the process has cut the files.
std::atomic<bool> g_cut{false};
// How many slots are taken; only the reserving thread touches it.
int g_taken = 0;

// Async-signal-safe. The errno of the fstat or ftruncate that failed, else 0.
int cut_to_size(int fd) noexcept {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  return cut_file(fd, static_cast<std::uint64_t>(info.st_size));
}

// The files' part of every end of the run while space is reserved (see platform/signals.h):
// the process ends, as it would have without the reservation, and the writes stop, so the
// space past each file's end goes.
void cut_at_end(int /*sig*/) noexcept {
  // First, so that no write starts after the cut (see cut_under_way).
  g_cut.store(true);
  for (const std::atomic<int>& slot : g_reserved) {
    const int fd = slot.load();
    // Nothing can be done about a failed cut here.
    if (fd >= 0) (void)cut_to_size(fd);
  }
}

bool is_reserved(int fd) noexcept {
  return std::ranges::any_of(g_reserved,
                             [fd](const std::atomic<int>& slot) { return slot.load() == fd; });
}

}  // namespace

bool reserve_space(int fd, std::uint64_t offset, std::uint64_t length) noexcept {
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (fd < 0 || offset >= kLargest || length == 0) return false;
  if (!is_reserved(fd)) {
    // The cut is in place before any space is reserved.
    std::atomic<int>* free_slot = nullptr;
    for (std::atomic<int>& slot : g_reserved) {
      if (slot.load() < 0) {
        free_slot = &slot;
        break;
      }
    }
    if (free_slot == nullptr) return false;
    free_slot->store(fd);
    if (g_taken++ == 0 && !add_cleanup(CleanupStage::kFiles, cut_at_end)) {
      free_slot->store(-1);
      --g_taken;
      return false;
    }
  }
  if (length > kLargest - offset) length = kLargest - offset;
  return retry_interrupted([&] {
           return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                              static_cast<off_t>(length));
         }) == 0;
}

bool cut_under_way() noexcept {
  return g_cut.load();
}

int release_reserved(int fd) noexcept {
  int failed = 0;
  for (std::atomic<int>& slot : g_reserved) {
    if (fd < 0 || slot.load() != fd) continue;
    // A cut that failed is not tried again: what it could not release stays allocated.
    failed = cut_to_size(fd);
    slot.store(-1);
    if (--g_taken == 0) remove_cleanup(cut_at_end);
  }
  return failed;
}

}  // namespace quorvex
