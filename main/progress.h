// The progress of a long copy, shown as a note after the "... Working" line: the share of the
// input copied and the rate. It appears only once a copy has run for half a second, changes at
// most ten times a second, and is removed when the copy ends, or, should the copy never end (a
// signal, a hang-up, a fatal error), by the cleanups of that end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "console/console.h"

namespace quorvex {

// "  37%  1520 MB/s": the percentage (left out when the size is unknown or zero) and the rate in
// millions of bytes a second.
std::string progress_note(std::uint64_t done, std::optional<std::uint64_t> size,
                          std::chrono::nanoseconds elapsed);

class ProgressMeter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr std::chrono::milliseconds kFirstAfter{500};
  static constexpr std::chrono::milliseconds kInterval{100};
  // The clock is read once per this many bytes copied, so reading it costs nothing measurable.
  static constexpr std::uint64_t kClockEvery = std::uint64_t{128} * 1024;

  ProgressMeter(Console& console, std::optional<std::uint64_t> size, Clock clock = {});
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;
  // Removes the note, so the row reads as it did before the copy.
  ~ProgressMeter() { finish(); }

  // Counts `bytes` more copied; now and then looks at the clock and updates the note.
  void advance(std::uint64_t bytes) {
    done_ += bytes;
    if (done_ >= next_check_) check();
  }

  // Removes the note if one is shown.
  void finish();

 private:
  void check();

  Console& console_;
  std::optional<std::uint64_t> size_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point next_update_;
  std::uint64_t done_ = 0;
  std::uint64_t next_check_ = kClockEvery;
  bool shown_ = false;
};

}  // namespace quorvex
