// The copy of an input of known size by two workers: each reads every other chunk of the file,
// scrambles it where it was read and writes it at the same offset, and a chunk is written only
// after every chunk before it, so the output grows in file order and a fault leaves an exact
// prefix.
#pragma once

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "cipher/scramble.h"
#include "main/copy_fault.h"
#include "main/file_services.h"
#include "main/progress.h"
#include "main/write_behind.h"
#include "platform/page_memory.h"
#include "platform/worker_thread.h"

namespace quorvex {

// The fault of an input that changed during the copy other than by growing: it ended before
// the size it had at the start, ended below the bytes copied, or kept its size while its
// change times moved (it was written in place, truncated and filled again, touched, or its
// status changed). ESTALE: what was copied no longer matches the input.
inline constexpr CopyFault kInputChanged{FaultKind::kRead, ESTALE};

// The unit of reading and writing: large enough that the system sees few calls, small enough
// that a chunk stays in a core's second-level cache (calls of 512 KiB or more were at times
// two and a half times slower here, where large page-cache folios meet memory handed back).
inline constexpr std::size_t kChunkSize = std::size_t{256} * 1024;

// Space is reserved ahead of the writes in windows of this size, so that the file system need not
// find room block by block, and a process killed outright leaves at most one window reserved
// past the output's end.
inline constexpr std::uint64_t kReserveWindow = std::uint64_t{32} * 1024 * 1024;

// The copy in the calling thread, through the one buffer `chunk`: from offset `from` of the
// input to its end as it is then (a read of nothing), each byte scrambled in step with its
// offset and written at the same offset of the output. For an input whose size says nothing
// (a file of /proc), when no worker can be started, and for what was appended to an input
// while the workers copied it. With `start`, the input's stamp when the copy began, its end is
// checked against it (input_changed): an input that changed other than by growing is the fault
// kInputChanged. Returns the fault that ended it; the output is then an exact prefix of the
// scrambled input.
std::optional<CopyFault> copy_in_step(FileServices& files, Handle input, Handle output,
                                      const Keystream& stream, std::uint64_t from,
                                      std::span<char> chunk, ProgressMeter& meter,
                                      const std::optional<FileStamp>& start = std::nullopt);

// Whether an input whose copy began at `start` and read `copied` bytes to an end that `now`
// confirms (now.size <= copied) changed other than by growing: its size is below the bytes
// copied (but for a size of 0 at both ends, which says nothing, as for a file of /proc), or it
// did not grow and its mtime or ctime moved. A file rewritten in place while it also grew
// cannot be told from one that was appended to.
bool input_changed(const FileStamp& start, const FileStamp& now, std::uint64_t copied);

class ChunkCopy {
 public:
  // Takes the memory and starts the two workers, which read and scramble their first chunks
  // and wait for run() to write them. Throws std::bad_alloc or std::system_error, before any
  // output exists. The byte at file offset i is scrambled with position i mod the stream's
  // length. Write-behind starts past `write_behind_from` bytes, by default where the system's
  // limits on unwritten data put it (write_behind_threshold).
  ChunkCopy(FileServices& files, Handle input, std::uint64_t size, const Keystream& stream,
            std::size_t chunk_size = kChunkSize,
            std::optional<std::uint64_t> write_behind_from = std::nullopt);
  ChunkCopy(const ChunkCopy&) = delete;
  ChunkCopy& operator=(const ChunkCopy&) = delete;
  // Stops the workers after the chunks in hand and waits for them.
  ~ChunkCopy();

  // Writes the scrambled input to `output` until its size is copied (and what was appended
  // meanwhile), the input ends early or a fault stops it, and returns the first fault in file
  // order; an input that ends early is the fault kInputChanged, and with `start` (the input's
  // stamp when the copy began) its end is checked as copy_in_step does. The calling thread
  // reserves space ahead of the writes and advances the meter; the workers touch neither the
  // console nor the signals. Once only.
  std::optional<CopyFault> run(Handle output, ProgressMeter& meter,
                               const std::optional<FileStamp>& start = std::nullopt);
  // After a fault of the writeback, which cuts the output to the part on the disk: the errno
  // of that cut when it failed (the output then holds bytes past that part), else 0.
  int cut_error() const noexcept { return cut_error_; }

 private:
  void work(unsigned first) noexcept;
  // False once the copy stopped: the chunk must not be written.
  bool wait_for_turn(std::uint64_t chunk) noexcept;
  void pass_turn(std::uint64_t chunk) noexcept;
  // Writes what was read of a chunk, in its turn, and stops the copy at a fault or a short read.
  void write_in_turn(std::uint64_t offset, std::span<const char> bytes, std::size_t length,
                     int read_error) noexcept;
  void stop(CopyFault fault) noexcept;
  void stop_workers() noexcept;
  void worker_ended() noexcept;
  // What was appended to the input while the workers copied it: copied in this thread by
  // copy_in_step, in the first worker's chunk.
  std::optional<CopyFault> copy_appended(ProgressMeter& meter,
                                         const std::optional<FileStamp>& start);
  // Reserves the next window once the writes are past half of the last one.
  void reserve_ahead(std::uint64_t written);
  // Hands finished windows to writeback, at most `max_windows` of them; a fault there stops the
  // copy.
  void write_behind(std::uint64_t max_windows = WriteBehind::kNoWriteBehind);

  static constexpr std::uint32_t kClosed = 0xFFFF'FFFF;
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};

  FileServices& files_;
  const Handle input_;
  const std::uint64_t size_;
  const Keystream& stream_;
  const std::size_t chunk_size_;
  const std::uint64_t chunks_;
  PageMemory memory_;          // one chunk for each worker
  Handle output_ = kNoHandle;  // set before the first turn is given

  // The number (mod 2^32) of the chunk whose turn it is to be written; kClosed until run().
  std::atomic<std::uint32_t> turn_{kClosed};
  std::atomic<bool> stopped_{false};
  std::optional<CopyFault> fault_;         // set by the holder of the turn
  std::atomic<std::uint64_t> written_{0};  // the end of the output's bytes, in file order
  // When the writes reach it, a worker wakes the calling thread to reserve the next window.
  std::atomic<std::uint64_t> wake_at_{kNever};
  std::uint64_t reserved_ = 0;  // the end of the space reserved; the calling thread's
  WriteBehind behind_;          // the calling thread's
  std::optional<WritebackFault> writeback_fault_;  // the calling thread's
  int cut_error_ = 0;                              // the calling thread's

  std::mutex mutex_;
  std::condition_variable changed_;
  bool wake_ = false;  // under mutex_
  int running_ = 0;    // under mutex_

  // Last, so that the threads end before anything they use.
  std::array<std::optional<WorkerThread>, 2> workers_;
};

}  // namespace quorvex
