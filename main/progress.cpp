/*
 * Turns the byte count of a running copy into a console note, and keeps the bytes that erase it
 * ready for an abrupt end. Counted bytes lead to check, which redraws when the time has come and
 * refreshes g_removal, the global that the cleanup writes out.
 */
#include "main/progress.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/files.h"
#include "platform/signal_bytes.h"
#include "platform/signals.h"

namespace quorvex {
namespace {

// The bytes that take the note off the terminal, for an end that cannot draw any more (a
// signal, a fatal error).
SignalBytes g_removal;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void remove_note_at_end(int /*sig*/) noexcept {
  (void)g_removal.write_to(kStandardOutput);
}

}  // namespace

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
  // An average since the start: 3,000,000,000 bytes in 2 seconds give 1500. Zero elapsed time
  // gives 0 instead of a division by zero.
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
  // Counted from now, not from the missed time, so a stall isn't followed by a burst of redraws.
  next_update_ = now + kInterval;
  console_.show_note(progress_note(done_, size_, now - start_));
  g_removal.set(console_.bytes_without_note());
  if (!shown_) (void)add_cleanup(CleanupStage::kScreen, remove_note_at_end);
  shown_ = true;
}

void ProgressMeter::finish() {
  if (!shown_) return;
  shown_ = false;
  // The cleanup goes before its bytes are cleared, so while registered it has them to write.
  remove_cleanup(remove_note_at_end);
  g_removal.clear();
  console_.show_note({});
}

}  // namespace quorvex
