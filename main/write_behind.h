// Write-behind for a long copy: past a threshold taken from the system's limits on unwritten
// data, each finished window of the output is handed to writeback and the window before it
// waited for and dropped from the page cache, so that the copy keeps the pace of the disk
// instead of meeting the system's throttling of writers all at once, and leaves the page cache
// to everyone else. Past the same threshold, the input's pages that the copy itself brought into
// the cache are dropped once read; those that were cached before stay.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "main/file_services.h"
#include "platform/page_cache.h"

namespace quorvex {

// The threshold is never below this: smaller copies go to the page cache alone, which is faster
// than any disk.
inline constexpr std::uint64_t kWriteBehindFloor = std::uint64_t{256} * 1024 * 1024;

// Where write-behind starts: half of the unwritten data that the system allows before its
// own writeback starts, never below kWriteBehindFloor, rounded up to a whole number of windows.
std::uint64_t write_behind_threshold(const DirtyLimits& limits, std::uint64_t window);

// Bytes of a file from `offset`; empty when `length` is 0.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  bool operator==(const ByteRange&) const = default;
};

// What to do once a window of the output is written.
struct WindowSteps {
  ByteRange start;        // the output's writeback to start
  ByteRange drop;         // the output's part to wait for and drop
  ByteRange input_drop;   // the input's window whose pages the copy brought in are dropped
  ByteRange input_check;  // the input's window whose cached pages are noted before it is read
};

// The arithmetic of write-behind. Windows are aligned to multiples of `window` in the file. The
// first window to end past the threshold starts the writeback of everything before it too, and
// that earlier part is then waited for and dropped two windows at a time, in file order, until
// the drops are one window behind the writeback.
class WriteBehindPlan {
 public:
  WriteBehindPlan(std::uint64_t threshold, std::uint64_t window, std::uint64_t size);

  // The steps for the next window that the first `written` bytes of the output complete; none
  // before the threshold, nor for the last window when it is shorter than the others.
  std::optional<WindowSteps> next(std::uint64_t written);
  // The output's end that the next step waits for: when written, next() has steps.
  std::uint64_t next_end() const;
  // The end of the output's part that is on the disk; before it nothing is left to wait for.
  std::uint64_t dropped() const { return dropped_; }

 private:
  std::uint64_t threshold_;
  std::uint64_t window_;
  std::uint64_t size_;
  std::uint64_t started_ = 0;  // the end of the output whose writeback was started
  std::uint64_t dropped_ = 0;  // the end of the output waited for and dropped
};

// A writeback that failed: the output is on the disk only before `keep`.
struct WritebackFault {
  std::uint64_t keep = 0;
  int code = 0;

  bool operator==(const WritebackFault&) const = default;
};

// Carries out the plan on an input and an output file, from the thread that reserves the output's
// space. The system calls' codes that say the files cannot do this (not files of a disk, a system
// without the calls) turn it off; any other code of the output's writeback is a fault.
class WriteBehind {
 public:
  // Allocates all it needs. `threshold` of kNoWriteBehind turns write-behind off. The page
  // cache's calls go through `files`.
  WriteBehind(FileServices& files, Handle input, std::uint64_t size, std::uint64_t threshold,
              std::uint64_t window);

  // Does the steps of the windows that the `written` bytes of `output` completed, at most
  // `max_windows` of them. `read_ahead`: how far past the bytes written the input may already be
  // read. A fault ends write-behind.
  std::optional<WritebackFault> advance(Handle output, const std::atomic<std::uint64_t>& written,
                                        std::uint64_t read_ahead,
                                        std::uint64_t max_windows = kNoWriteBehind);
  // The output's end at which advance() has work next; kNoWriteBehind when none.
  std::uint64_t wake_at() const;

  static constexpr std::uint64_t kNoWriteBehind = ~std::uint64_t{0};

 private:
  void check_input(ByteRange window, std::uint64_t read_until);
  void drop_input(ByteRange window);
  std::vector<unsigned char>& cached_before(std::uint64_t offset);

  FileServices& files_;
  Handle input_;
  std::uint64_t window_;
  WriteBehindPlan plan_;
  bool output_on_ = true;
  bool input_on_ = true;
  std::size_t page_;
  // Two windows of the input are noted ahead of their reads: the one read next and the one
  // after it, each in the slot of its window's number mod 2. `checked_` holds their offsets.
  std::vector<unsigned char> cached_[2];
  std::uint64_t checked_[2] = {kNoWriteBehind, kNoWriteBehind};
};

}  // namespace quorvex
