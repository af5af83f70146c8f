#include "main/progress.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace quorvex {

std::string progress_note(std::uint64_t done, std::optional<std::uint64_t> size,
                          std::chrono::nanoseconds elapsed) {
  char text[64];
  std::string note;
  if (size && *size > 0) {
    // Rounded down, so 100% means the whole input.
    const double share = static_cast<double>(done) / static_cast<double>(*size);
    std::snprintf(text, sizeof text, "  %3d%%", static_cast<int>(std::min(1.0, share) * 100));
    note += text;
  }
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds / 1e6 : 0;
  std::snprintf(text, sizeof text, "  %.0f MB/s", rate);
  note += text;
  return note;
}

ProgressMeter::ProgressMeter(Console& console, std::optional<std::uint64_t> size, Clock clock)
    : console_(console),
      size_(size),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      start_(clock_()),
      next_update_(start_ + kFirstAfter) {}

void ProgressMeter::check() {
  next_check_ = done_ + kClockEvery;
  const auto now = clock_();
  if (now < next_update_) return;
  next_update_ = now + kInterval;
  console_.show_note(progress_note(done_, size_, now - start_));
  shown_ = true;
}

void ProgressMeter::finish() {
  if (!shown_) return;
  shown_ = false;
  console_.show_note({});
}

}  // namespace quorvex
