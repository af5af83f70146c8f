#include "main/write_behind.h"

#include <algorithm>
#include <cerrno>
#include <span>

namespace quorvex {
namespace {

// The codes that say a file or the system cannot do write-behind, rather than that the disk
// failed: write-behind is left off and the copy goes on as without it.
bool not_possible_here(int code) {
  return code == ENOSYS || code == EINVAL || code == ESPIPE || code == EOPNOTSUPP ||
         code == EBADF || code == ENODEV;
}

}  // namespace

std::uint64_t write_behind_threshold(const DirtyLimits& limits, std::uint64_t window) {
  const std::uint64_t allowed = limits.background_bytes > 0
                                    ? limits.background_bytes
                                    : limits.available / 100 * limits.background_ratio;
  const std::uint64_t threshold = std::max(kWriteBehindFloor, allowed / 2);
  window = std::max<std::uint64_t>(window, 1);
  return (threshold + window - 1) / window * window;
}

WriteBehindPlan::WriteBehindPlan(std::uint64_t threshold, std::uint64_t window, std::uint64_t size)
    : threshold_(threshold), window_(std::max<std::uint64_t>(window, 1)), size_(size) {}

std::uint64_t WriteBehindPlan::next_end() const {
  if (started_ > 0) return started_ + window_;
  // No window ends past a threshold at or beyond the end of the file.
  if (threshold_ >= size_ || size_ - threshold_ < window_) return WriteBehind::kNoWriteBehind;
  return (threshold_ / window_ + 1) * window_;
}

std::optional<WindowSteps> WriteBehindPlan::next(std::uint64_t written) {
  const std::uint64_t end = next_end();
  if (end > size_ || end > written) return std::nullopt;
  WindowSteps steps;
  steps.start = {started_, end - started_};
  started_ = end;
  const std::uint64_t drop_to = std::min(end - window_, dropped_ + 2 * window_);
  if (drop_to > dropped_) {
    steps.drop = {dropped_, drop_to - dropped_};
    dropped_ = drop_to;
  }
  steps.input_drop = {end - window_, window_};
  const std::uint64_t check = end + window_;
  if (check < size_) steps.input_check = {check, std::min(window_, size_ - check)};
  return steps;
}

WriteBehind::WriteBehind(FileServices& files, Handle input, std::uint64_t size,
                         std::uint64_t threshold, std::uint64_t window)
    : files_(files),
      input_(input),
      window_(std::max<std::uint64_t>(window, 1)),
      plan_(threshold, window_, size),
      page_(page_size()) {
  if (plan_.next_end() == kNoWriteBehind) return;
  const auto pages = static_cast<std::size_t>((window_ + page_ - 1) / page_);
  for (std::vector<unsigned char>& slot : cached_) slot.assign(pages, 0);
}

std::uint64_t WriteBehind::wake_at() const {
  return output_on_ ? plan_.next_end() : kNoWriteBehind;
}

std::optional<WritebackFault> WriteBehind::advance(Handle output,
                                                   const std::atomic<std::uint64_t>& written,
                                                   std::uint64_t read_ahead,
                                                   std::uint64_t max_windows) {
  for (std::uint64_t done = 0; output_on_ && done < max_windows; ++done) {
    const std::uint64_t on_disk = plan_.dropped();
    const std::optional<WindowSteps> steps = plan_.next(written.load(std::memory_order_acquire));
    if (!steps) break;
    // The input first: the output's writeback calls can block for as long as the disk's queue is
    // full, and the window to note must be noted before the reads reach it.
    if (input_on_) {
      drop_input(steps->input_drop);
      check_input(steps->input_check, written.load(std::memory_order_acquire) + read_ahead);
    }
    int code = files_.start_writeback(output, steps->start.offset, steps->start.length);
    if (code == 0 && steps->drop.length > 0) {
      code = files_.write_back_and_drop(output, steps->drop.offset, steps->drop.length);
    }
    if (code != 0) {
      output_on_ = false;
      if (not_possible_here(code)) break;
      // What the waits before found on the disk stays; the rest is not known to be there.
      return WritebackFault{on_disk, code};
    }
  }
  return std::nullopt;
}

std::vector<unsigned char>& WriteBehind::cached_before(std::uint64_t offset) {
  return cached_[(offset / window_) % 2];
}

void WriteBehind::check_input(ByteRange window, std::uint64_t read_until) {
  if (window.length == 0) return;
  std::uint64_t& checked = checked_[(window.offset / window_) % 2];
  checked = kNoWriteBehind;
  // A window the reads have reached already holds pages they brought in: it is left alone.
  if (window.offset < read_until || window.offset % page_ != 0) return;
  std::vector<unsigned char>& pages = cached_before(window.offset);
  const auto count = static_cast<std::size_t>((window.length + page_ - 1) / page_);
  const int code = files_.cached_pages(input_, window.offset, std::span(pages).first(count));
  if (code != 0) {
    input_on_ = false;
    return;
  }
  checked = window.offset;
}

void WriteBehind::drop_input(ByteRange window) {
  std::uint64_t& checked = checked_[(window.offset / window_) % 2];
  if (window.length == 0 || checked != window.offset) return;
  checked = kNoWriteBehind;
  const std::vector<unsigned char>& pages = cached_before(window.offset);
  const auto count = static_cast<std::size_t>((window.length + page_ - 1) / page_);
  // Each run of pages that were not cached before the reads is dropped in one call.
  for (std::size_t first = 0; first < count;) {
    if (pages[first] != 0) {
      ++first;
      continue;
    }
    std::size_t last = first;
    while (last < count && pages[last] == 0) ++last;
    (void)files_.drop_pages(input_, window.offset + first * page_, (last - first) * page_);
    first = last;
  }
}

}  // namespace quorvex
