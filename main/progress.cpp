#include "main/progress.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/retry.h"
#include "platform/signals.h"

namespace quorvex {
namespace {

// The bytes that take the note off the terminal, for an end that cannot draw any more (a
// signal, a fatal error): two buffers, one filled while the other is the one in use, so that
// a signal in the middle of a change still finds whole bytes.
struct NoteRemoval {
  std::array<std::array<char, 512>, 2> data{};
  std::array<std::size_t, 2> length{};
  std::atomic<int> current{-1};  // the buffer in use, -1 for none

  void set(std::string_view bytes) noexcept {
    const int next = current.load() == 0 ? 1 : 0;
    const auto at = static_cast<std::size_t>(next);
    // Bytes cut short would leave the terminal in a state no one asked for: none instead.
    if (bytes.size() > data[at].size()) bytes = {};
    if (!bytes.empty()) std::memcpy(data[at].data(), bytes.data(), bytes.size());
    length[at] = bytes.size();
    current.store(next);
  }

  // Async-signal-safe; a failure is let be, since nothing could be done about it here.
  void write_to(int fd) const noexcept {
    const int in_use = current.load();
    if (in_use < 0) return;
    const auto at = static_cast<std::size_t>(in_use);
    (void)transfer_all(length[at], [&](std::size_t done) {
      return ::write(fd, data[at].data() + done, length[at] - done);
    });
  }
};

NoteRemoval g_removal;

void remove_note_at_end(int /*sig*/) noexcept {
  g_removal.write_to(STDOUT_FILENO);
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
  g_removal.set(console_.bytes_without_note());
  if (!shown_) (void)add_cleanup(CleanupStage::kScreen, remove_note_at_end);
  shown_ = true;
}

void ProgressMeter::finish() {
  if (!shown_) return;
  shown_ = false;
  remove_cleanup(remove_note_at_end);
  g_removal.current.store(-1);
  console_.show_note({});
}

}  // namespace quorvex
