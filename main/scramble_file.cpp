#include "main/scramble_file.h"

#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "cipher/scramble.h"
#include "main/chunk_copy.h"
#include "main/progress.h"
#include "platform/page_memory.h"
#include "platform/scope_guard.h"
#include "platform/secret_pages.h"

namespace quorvex {
namespace {

// Holds one handle of the file services until it is closed, so that an exception (out of
// memory in the console) cannot leave a file open.
class ServiceHandle {
 public:
  explicit ServiceHandle(FileServices& files, Handle handle = kNoHandle) noexcept
      : files_(files), handle_(handle) {}
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  ~ServiceHandle() {
    if (handle_ != kNoHandle) (void)files_.close(handle_);
  }

  Handle get() const noexcept { return handle_; }
  // Takes a handle when it holds none.
  void take(Handle handle) noexcept { handle_ = handle; }

  // Closes the handle now; the errno when the close failed, else 0.
  int close() { return files_.close(std::exchange(handle_, kNoHandle)); }
  // Gives the handle up without closing it.
  Handle release() noexcept { return std::exchange(handle_, kNoHandle); }

 private:
  FileServices& files_;
  Handle handle_;
};

// One fault line: the kind's text, then the code right-aligned, not indented.
void report(Console& console, FaultKind kind, int code) {
  console.line_output({fault_text(kind), static_cast<long long>(code)});
}

}  // namespace

bool scramble_file(Console& console, FileServices& files, std::string_view input_name,
                   std::string_view output_name, std::string_view key) {
  // The input is opened first, so a missing or unreadable input leaves no output behind.
  const Opened opened = files.open_read(input_name);
  ServiceHandle input(files, opened.handle);
  if (input.get() == kNoHandle) {
    report(console, FaultKind::kOpen, opened.error);
    return false;
  }

  // Everything the copy needs is in place before the output is created, so that running out of
  // memory leaves nothing behind. The key's stream is the same for every block, so it is built
  // once. An input of known size is copied by two workers; one whose size says nothing (a file
  // of /proc), or one for which no worker can be started, in this thread through one chunk.
  // It lives in pages of its own, as the key does: locked, out of core dumps, wiped at the end.
  const SecretPages stream_pages(kBlockSize);
  if (!stream_pages) throw std::bad_alloc();
  const Keystream stream(key, stream_pages.bytes().first(kBlockSize));
  // The input as the copy starts, which its end is checked against: taken before its size, so
  // that a file that grows in between is only copied further.
  const FileStamp stamp = files.stamp(input.get());
  const std::optional<FileStamp> start =
      stamp.error == 0 ? std::optional<FileStamp>(stamp) : std::nullopt;
  const std::optional<std::uint64_t> size = files.size(input.get());
  ServiceHandle output(files);
  // Removes the output when an exception ends the copy (no memory for a progress note or a
  // fault line, say), so that a failure leaves nothing behind and Retry finds the name free. A
  // copy that ends with a fault line keeps what it wrote, as the fault line says. Declared
  // before the workers, so that they have ended when it acts.
  const ScopeFail discard_on_unwind([&] {
    if (output.get() != kNoHandle) files.discard(output.release(), output_name);
  });
  std::optional<ChunkCopy> chunks;  // ends before the output is closed
  PageMemory chunk;
  if (size && *size > 0) {
    try {
      chunks.emplace(files, input.get(), *size, stream);
    } catch (const std::system_error&) {
      // No thread to be had: the copy runs in this one.
    }
  }
  if (!chunks) {
    chunk = allocate_page_aligned(kChunkSize);
    if (!chunk) throw std::bad_alloc();
  }
  // The output is no more readable than its input: the input's read and write bits, less the
  // umask as for any new file.
  const unsigned permissions = files.permissions(input.get()).value_or(0666) & 0666;
  const Opened created = files.create(output_name, permissions);
  output.take(created.handle);
  if (output.get() == kNoHandle) {
    report(console, FaultKind::kCreate, created.error);
    chunks.reset();
    (void)input.close();
    return false;
  }

  // Shown after the "... Working" line while a long copy runs; removed before any fault line.
  ProgressMeter meter(console, size);
  std::optional<CopyFault> fault =
      chunks ? chunks->run(output.get(), meter, start)
             : copy_in_step(files, input.get(), output.get(), stream, 0,
                            std::span<char>(chunk.get(), kChunkSize), meter, start);
  const int copy_cut = chunks ? chunks->cut_error() : 0;
  chunks.reset();
  meter.finish();
  // A copy whose file lost its name (removed, or its folder; or another file put in its place)
  // left its bytes where no one can find them: that is no success.
  if (!fault) {
    if (const int code = files.check_named(output.get(), output_name); code != 0) {
      fault = CopyFault{FaultKind::kWrite, code};
    }
  }
  if (fault) report(console, fault->kind, fault->code);

  // The input was only read, so its close cannot lose data; the output's close can, and so can
  // its cuts (after a fault of the writeback, to the part on the disk; at the end, of the space
  // reserved past its end), a failure of which is reported even after a fault: the output then
  // holds more than it should, or that space stays allocated.
  (void)input.close();
  const int released = files.release_reserved(output.get());
  const int cut = copy_cut != 0 ? copy_cut : released;
  const int closed = output.close();
  if (cut != 0 || (closed != 0 && !fault)) {
    report(console, FaultKind::kWrite, cut != 0 ? cut : closed);
    return false;
  }
  return !fault;
}

}  // namespace quorvex
