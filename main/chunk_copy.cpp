#include "main/chunk_copy.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

namespace quorvex {
namespace {

// How often the calling thread looks at the progress while no worker wakes it.
constexpr auto kProgressTick = ProgressMeter::kInterval;

// A turn usually comes within some tens of microseconds (the other worker's write of a chunk).
// A worker put to sleep for it wakes late: waiting in the futex alone made the copy about 40%
// slower here than spinning first. So the wait spins, then gives its core to other threads
// (where cores are few, a spin would hold up the very worker it waits for), and sleeps only
// after kSleepAfter.
constexpr auto kYieldAfter = std::chrono::microseconds(20);
constexpr auto kSleepAfter = std::chrono::microseconds(200);

// Tells the processor that this is a spin: a pause that also spares the other hardware thread.
inline void spin_pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

ChunkCopy::ChunkCopy(FileServices& files, Handle input, std::uint64_t size, const Keystream& stream,
                     std::size_t chunk_size, std::optional<std::uint64_t> write_behind_from)
    : files_(files),
      input_(input),
      size_(size),
      stream_(stream),
      chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      chunks_((size + chunk_size_ - 1) / chunk_size_),
      memory_(allocate_page_aligned(2 * chunk_size_)),
      behind_(files, input, size,
              write_behind_from ? *write_behind_from
                                : write_behind_threshold(files.dirty_limits(), kReserveWindow),
              kReserveWindow) {
  if (!memory_) throw std::bad_alloc();
  try {
    for (unsigned w = 0; w < workers_.size(); ++w) {
      {
        const std::lock_guard lock(mutex_);
        ++running_;
      }
      workers_[w].emplace([this, w] {
        work(w);
        worker_ended();
      });
    }
  } catch (...) {
    // A worker already started waits for a turn that never comes.
    stop_workers();
    throw;
  }
}

ChunkCopy::~ChunkCopy() {
  stop_workers();
}

void ChunkCopy::stop_workers() noexcept {
  stopped_.store(true, std::memory_order_release);
  // Any change of the turn wakes a waiting worker, which then finds the copy stopped.
  turn_.fetch_add(1, std::memory_order_release);
  turn_.notify_all();
  for (std::optional<WorkerThread>& worker : workers_) worker.reset();
}

void ChunkCopy::work(unsigned first) noexcept {
  const std::span<char> chunk(memory_.get() + first * chunk_size_, chunk_size_);
  for (std::uint64_t k = first; k < chunks_; k += workers_.size()) {
    if (stopped_.load(std::memory_order_acquire)) return;
    const std::uint64_t offset = k * chunk_size_;
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size_, size_ - offset));
    const FileServices::Transfer got = files_.read_at(input_, chunk.first(length), offset);
    const std::span<char> bytes = chunk.first(got.count);
    stream_.apply_cyclic(bytes, static_cast<std::size_t>(offset));
    if (wait_for_turn(k)) write_in_turn(offset, bytes, length, got.error);
    pass_turn(k);
  }
}

bool ChunkCopy::wait_for_turn(std::uint64_t chunk) noexcept {
  const auto mine = static_cast<std::uint32_t>(chunk);
  const auto start = std::chrono::steady_clock::now();
  for (unsigned spins = 1;; ++spins) {
    if (turn_.load(std::memory_order_relaxed) == mine || stopped_.load(std::memory_order_relaxed)) {
      break;
    }
    spin_pause();
    if (spins % 64 != 0) continue;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited > kSleepAfter) break;
    if (waited > kYieldAfter) std::this_thread::yield();
  }
  for (;;) {
    const std::uint32_t turn = turn_.load(std::memory_order_acquire);
    // A stop that gave this turn away is seen here: it was stored before the turn.
    if (turn == mine) return !stopped_.load(std::memory_order_relaxed);
    if (stopped_.load(std::memory_order_acquire)) return false;
    turn_.wait(turn, std::memory_order_acquire);
  }
}

void ChunkCopy::pass_turn(std::uint64_t chunk) noexcept {
  turn_.store(static_cast<std::uint32_t>(chunk + 1), std::memory_order_release);
  turn_.notify_one();
}

void ChunkCopy::write_in_turn(std::uint64_t offset, std::span<const char> bytes, std::size_t length,
                              int read_error) noexcept {
  FileServices::Transfer put;
  if (!bytes.empty()) put = files_.write_at(output_, bytes, offset);
  if (put.count < bytes.size()) {
    stop(CopyFault{FaultKind::kWrite, put.error});
  } else if (read_error != 0) {
    // The bytes read before the failure are in the output, as a copy block by block keeps them.
    stop(CopyFault{FaultKind::kRead, read_error});
  } else if (bytes.size() < length) {
    // The input ended before its size at the start: it shrank, and the copy is of no file.
    stop(kInputChanged);
  }
  const std::uint64_t end = offset + put.count;
  written_.store(end, std::memory_order_release);
  if (end >= wake_at_.load(std::memory_order_relaxed) &&
      wake_at_.exchange(kNever, std::memory_order_relaxed) != kNever) {
    {
      const std::lock_guard lock(mutex_);
      wake_ = true;
    }
    changed_.notify_one();
  }
}

void ChunkCopy::stop(CopyFault fault) noexcept {
  fault_ = fault;
  stopped_.store(true, std::memory_order_release);
}

void ChunkCopy::worker_ended() noexcept {
  {
    const std::lock_guard lock(mutex_);
    --running_;
  }
  changed_.notify_one();
}

void ChunkCopy::reserve_ahead(std::uint64_t written) {
  if (reserved_ < size_ && written + kReserveWindow / 2 >= reserved_) {
    const std::uint64_t end = std::min(size_, written + kReserveWindow);
    files_.reserve(output_, reserved_, end - reserved_);
    reserved_ = end;
  }
  wake_at_.store(
      std::min(reserved_ < size_ ? reserved_ - kReserveWindow / 2 : kNever, behind_.wake_at()),
      std::memory_order_relaxed);
}

void ChunkCopy::write_behind(std::uint64_t max_windows) {
  if (writeback_fault_) return;
  // Each worker may have read one chunk past the bytes written, and be reading the next.
  writeback_fault_ =
      behind_.advance(output_, written_, 3 * std::uint64_t{chunk_size_}, max_windows);
  // The workers write nothing more; the output is cut to what is on the disk once they end.
  if (writeback_fault_) stopped_.store(true, std::memory_order_release);
}

std::optional<CopyFault> ChunkCopy::run(Handle output, ProgressMeter& meter,
                                        const std::optional<FileStamp>& start) {
  output_ = output;
  reserve_ahead(0);
  // The turn's release publishes the output to the workers.
  turn_.store(0, std::memory_order_release);
  turn_.notify_all();

  std::uint64_t shown = 0;
  std::unique_lock lock(mutex_);
  bool behind = false;  // write-behind has finished windows still to hand over
  while (running_ > 0) {
    if (!behind) {
      changed_.wait_for(lock, kProgressTick, [this] { return running_ == 0 || wake_; });
    }
    wake_ = false;
    lock.unlock();
    // One window at a time, so that a slow disk holds up neither the progress note nor the
    // reservation ahead while the workers run on.
    write_behind(1);
    const std::uint64_t written = written_.load(std::memory_order_acquire);
    behind = behind_.wake_at() <= written;
    reserve_ahead(written);
    meter.advance(written - shown);
    shown = written;
    lock.lock();
  }
  lock.unlock();
  for (std::optional<WorkerThread>& worker : workers_) worker.reset();
  meter.advance(written_.load(std::memory_order_acquire) - shown);
  // The windows that the last writes finished, as any other.
  write_behind();
  // A fault of the writeback lies before any the workers met since: the windows before it were
  // written, and the workers stopped at it.
  if (writeback_fault_) {
    cut_error_ = files_.cut(output_, writeback_fault_->keep);
    return CopyFault{FaultKind::kWrite, writeback_fault_->code};
  }
  if (stopped_.load(std::memory_order_relaxed)) return fault_;
  return copy_appended(meter, start);
}

std::optional<CopyFault> ChunkCopy::copy_appended(ProgressMeter& meter,
                                                  const std::optional<FileStamp>& start) {
  return copy_in_step(files_, input_, output_, stream_, size_,
                      std::span<char>(memory_.get(), chunk_size_), meter, start);
}

bool input_changed(const FileStamp& start, const FileStamp& now, std::uint64_t copied) {
  if (now.size < copied && !(start.size == 0 && now.size == 0)) return true;
  // A file that grew was written to, so its times moved; one that did not must be as it was.
  return now.size <= start.size &&
         (now.modified_ns != start.modified_ns || now.changed_ns != start.changed_ns);
}

std::optional<CopyFault> copy_in_step(FileServices& files, Handle input, Handle output,
                                      const Keystream& stream, std::uint64_t from,
                                      std::span<char> chunk, ProgressMeter& meter,
                                      const std::optional<FileStamp>& start) {
  // The offset at which a read of nothing met a size that says there is more: once more, as
  // the file may have grown in between; twice is a size that lies.
  std::optional<std::uint64_t> read_again_at;
  for (std::uint64_t offset = from;;) {
    const FileServices::Transfer got = files.read_at(input, chunk, offset);
    const std::span<char> bytes = chunk.first(got.count);
    stream.apply_cyclic(bytes, static_cast<std::size_t>(offset));
    FileServices::Transfer put;
    if (!bytes.empty()) put = files.write_at(output, bytes, offset);
    meter.advance(put.count);
    if (put.count < bytes.size()) return CopyFault{FaultKind::kWrite, put.error};
    // The bytes read before a failure are in the output; the copy ends there.
    if (got.error != 0) return CopyFault{FaultKind::kRead, got.error};
    // Only a read of nothing ends the copy: a file that grew after a short read goes on.
    if (bytes.empty()) {
      if (!start) return std::nullopt;
      // The end is checked here alone, never block by block.
      if (offset < start->size) return kInputChanged;
      const FileStamp now = files.stamp(input);
      if (now.error != 0) return CopyFault{FaultKind::kRead, now.error};
      if (now.size > offset && read_again_at != offset) {
        read_again_at = offset;
        continue;
      }
      if (now.size > offset || input_changed(*start, now, offset)) return kInputChanged;
      return std::nullopt;
    }
    offset += bytes.size();
  }
}

}  // namespace quorvex
