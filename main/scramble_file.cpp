#include "main/scramble_file.h"

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "cipher/scramble.h"
#include "main/chunk_copy.h"
#include "main/progress.h"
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
    if (handle_ != kNoHandle) files_.close(handle_);
  }

  Handle get() const noexcept { return handle_; }
  // Takes a handle when it holds none.
  void take(Handle handle) noexcept { handle_ = handle; }

  // Closes the handle now; false when the close failed.
  bool close() { return files_.close(std::exchange(handle_, kNoHandle)); }
  // Gives the handle up without closing it.
  Handle release() noexcept { return std::exchange(handle_, kNoHandle); }

 private:
  FileServices& files_;
  Handle handle_;
};

// Removes the output when an exception ends the copy (no memory for a progress note or a fault
// line, say), so that a failure leaves nothing behind and Retry finds the name free. A copy
// that ends with a fault line keeps what it wrote, as the fault line says.
class DiscardOnUnwind {
 public:
  DiscardOnUnwind(FileServices& files, ServiceHandle& output, std::string_view name) noexcept
      : files_(files), output_(output), name_(name), exceptions_(std::uncaught_exceptions()) {}
  DiscardOnUnwind(const DiscardOnUnwind&) = delete;
  DiscardOnUnwind& operator=(const DiscardOnUnwind&) = delete;
  ~DiscardOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_ && output_.get() != kNoHandle) {
      files_.discard(output_.release(), name_);
    }
  }

 private:
  FileServices& files_;
  ServiceHandle& output_;
  std::string_view name_;
  int exceptions_;
};

// One fault line: the text, then the code right-aligned, not indented.
void report(Console& console, std::string_view text, int code) {
  console.line_output({text, static_cast<long long>(code)});
}

// The copy in one thread, block by block through the file services: for an input of unknown
// size (a pipe, a device) and for services without the positional forms. One buffer serves the
// whole run: each read fills its start in place, and the tail keeps what an earlier block left
// there (or the first spaces); the tail is scrambled but never written. Buffered services may
// hand out blocks of their own instead, so that no block is copied between the files' buffers
// and the scrambler; only the first count bytes count either way.
std::optional<CopyFault> copy_blocks(FileServices& files, Handle input, Handle output,
                                     const Keystream& stream, ProgressMeter& meter) {
  std::array<char, kBlockSize> own_block;
  own_block.fill(' ');
  std::array<char, kBlockSize> own_scrambled;
  // The byte at file offset i takes position i mod 512 of the stream. Blocks start at multiples
  // of 512 until a read falls short; a file that grows after that goes on in step with its
  // offsets, so the output still unscrambles.
  std::uint64_t offset = 0;
  for (;;) {
    const auto [block, count] = files.read_block(input, own_block);
    if (count == 0 && files.last_error() != 0) return CopyFault{"read fault: ", files.last_error()};
    // The whole block is scrambled, as every block is; only its first count bytes are written.
    const std::span<char> scrambled = files.block_to_write(output, own_scrambled);
    stream.apply_cyclic(block, scrambled, static_cast<std::size_t>(offset));
    if (files.write_block(output, scrambled, std::min(count, scrambled.size())) < count) {
      return CopyFault{"write fault: ", files.last_error()};
    }
    meter.advance(count);
    offset += count;
    if (count == 0) return std::nullopt;
  }
}

}  // namespace

bool scramble_file(Console& console, FileServices& files, std::string_view input_name,
                   std::string_view output_name, std::string_view key) {
  // The input is opened first, so a missing or unreadable input leaves no output behind.
  ServiceHandle input(files, files.open_read(input_name));
  if (input.get() == kNoHandle) {
    report(console, "open fault: ", files.last_error());
    return false;
  }

  // Everything the copy needs is in place before the output is created, so that running out of
  // memory leaves nothing behind. The key's stream is the same for every block, so it is built
  // once. A regular input of known size is copied by two workers; the rest block by block.
  // It lives in pages of its own, as the key does: locked, out of core dumps, wiped at the end.
  const SecretPages stream_pages(kBlockSize);
  if (!stream_pages) throw std::bad_alloc();
  const Keystream stream(key, stream_pages.bytes().first(kBlockSize));
  const std::optional<std::uint64_t> size = files.size(input.get());
  ServiceHandle output(files);
  // Declared before the workers, so that they have ended when it acts.
  const DiscardOnUnwind discard_on_unwind(files, output, output_name);
  std::optional<ChunkCopy> chunks;  // ends before the output is closed
  if (size && *size > 0 && files.transfers_at_offsets()) {
    try {
      chunks.emplace(files, input.get(), *size, stream);
    } catch (const std::system_error&) {
      // No thread to be had: the copy runs in this one.
    }
  }
  // The output is no more readable than its input: the input's read and write bits, less the
  // umask as for any new file.
  const unsigned permissions = files.permissions(input.get()).value_or(0666) & 0666;
  output.take(files.create(output_name, permissions));
  if (output.get() == kNoHandle) {
    report(console, "create fault: ", files.last_error());
    chunks.reset();
    input.close();
    return false;
  }

  // Shown after the "... Working" line while a long copy runs; removed before any fault line.
  ProgressMeter meter(console, size);
  const std::optional<CopyFault> fault =
      chunks ? chunks->run(output.get(), meter)
             : copy_blocks(files, input.get(), output.get(), stream, meter);
  chunks.reset();
  meter.finish();
  if (fault) report(console, fault->text, fault->code);

  // The input was only read, so its close cannot lose data; the output's close can.
  input.close();
  const bool closed = output.close();
  if (!closed && !fault) {
    report(console, "write fault: ", files.last_error());
    return false;
  }
  return !fault;
}

}  // namespace quorvex
