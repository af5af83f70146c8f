#include "main/scramble_file.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "cipher/scramble.h"
#include "main/progress.h"

namespace quorvex {
namespace {

// Holds one handle of the file services until it is closed, so that an exception (out of
// memory in the scrambler) cannot leave a file open.
class ServiceHandle {
 public:
  ServiceHandle(FileServices& files, Handle handle) noexcept : files_(files), handle_(handle) {}
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  ~ServiceHandle() {
    if (handle_ != kNoHandle) files_.close(handle_);
  }

  Handle get() const noexcept { return handle_; }

  // Closes the handle now; false when the close failed.
  bool close() { return files_.close(std::exchange(handle_, kNoHandle)); }

 private:
  FileServices& files_;
  Handle handle_;
};

// One fault line: the text, then the code right-aligned, not indented.
void report(Console& console, std::string_view text, int code) {
  console.line_output({text, static_cast<long long>(code)});
}

}  // namespace

bool scramble_file(Console& console, FileServices& files, std::string_view input_name,
                   std::string_view output_name, std::string_view key) {
  // One buffer for the whole run: each read fills its start in place, and the tail keeps what
  // an earlier block left there (or the first spaces). The tail is scrambled but never written.
  // Buffered services may hand out blocks of their own instead, so that no block is copied
  // between the files' buffers and the scrambler; only the first count bytes count either way.
  std::array<char, kBlockSize> own_block;
  own_block.fill(' ');
  std::array<char, kBlockSize> own_scrambled;

  // The input is opened first, so a missing or unreadable input leaves no output behind.
  ServiceHandle input(files, files.open_read(input_name));
  if (input.get() == kNoHandle) {
    report(console, "open fault: ", files.last_error());
    return false;
  }
  // The output is no more readable than its input: the input's read and write bits, less the
  // umask as for any new file.
  const unsigned permissions = files.permissions(input.get()).value_or(0666) & 0666;
  ServiceHandle output(files, files.create(output_name, permissions));
  if (output.get() == kNoHandle) {
    report(console, "create fault: ", files.last_error());
    input.close();
    return false;
  }

  // Shown after the "... Working" line while a long copy runs; removed before any fault line.
  ProgressMeter meter(console, files.size(input.get()));

  // The key's stream is the same for every block, so it is built once, before the first read.
  Keystream stream(key, kBlockSize);
  bool done = false;
  bool faulted = false;
  while (!done) {
    const auto [block, count] = files.read_block(input.get(), own_block);
    if (count == 0 && files.last_error() != 0) {
      meter.finish();
      report(console, "read fault: ", files.last_error());
      faulted = true;
      done = true;
    } else {
      // The whole block is scrambled, as every block is; only its first count bytes are written.
      const std::span<char> scrambled = files.block_to_write(output.get(), own_scrambled);
      stream.apply(block, scrambled);
      if (files.write_block(output.get(), scrambled, std::min(count, scrambled.size())) < count) {
        meter.finish();
        report(console, "write fault: ", files.last_error());
        faulted = true;
        done = true;
      } else {
        meter.advance(count);
        done = count == 0;
      }
    }
  }

  // The input was only read, so its close cannot lose data; the output's close can.
  input.close();
  const bool closed = output.close();
  meter.finish();
  if (!closed && !faulted) {
    report(console, "write fault: ", files.last_error());
    faulted = true;
  }
  return !faulted;
}

}  // namespace quorvex
