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

bool G(Console& console, FileServices& files, std::string_view AA, std::string_view HH,
       std::string_view NN) {
  // One buffer for the whole run: each read fills its start in place, and the tail keeps what
  // an earlier block left there (or the first spaces). The tail is scrambled but never written.
  // Buffered services may hand out blocks of their own instead, so that no block is copied
  // between the files' buffers and the scrambler; only the first RC bytes count either way.
  std::array<char, kBlockSize> ZZ_own;
  ZZ_own.fill(' ');
  std::array<char, kBlockSize> ZD_own;

  // The input is opened first, so a missing or unreadable input leaves no output behind.
  ServiceHandle H1(files, files.open_read(AA));
  if (H1.get() == kNoHandle) {
    report(console, "open fault: ", files.last_error());
    return false;
  }
  ServiceHandle H2(files, files.create(HH));
  if (H2.get() == kNoHandle) {
    report(console, "create fault: ", files.last_error());
    H1.close();
    return false;
  }

  // Shown after the "... Working" line while a long copy runs; removed before any fault line.
  ProgressMeter meter(console, files.size(H1.get()));

  // The key's stream is the same for every block, so it is built once, before the first read.
  Keystream stream(NN, kBlockSize);
  bool IDONE = false;
  bool faulted = false;
  while (!IDONE) {
    const auto [ZZ, RC] = files.read_block(H1.get(), ZZ_own);
    if (RC == 0 && files.last_error() != 0) {
      meter.finish();
      report(console, "read fault: ", files.last_error());
      faulted = true;
      IDONE = true;
    } else {
      // The whole block is scrambled, as every block is; only its first RC bytes are written.
      const std::span<char> ZD = files.block_to_write(H2.get(), ZD_own);
      stream.apply(ZZ, ZD);
      if (files.write_block(H2.get(), ZD, std::min(RC, ZD.size())) < RC) {
        meter.finish();
        report(console, "write fault: ", files.last_error());
        faulted = true;
        IDONE = true;
      } else {
        meter.advance(RC);
        IDONE = RC == 0;
      }
    }
  }

  // The input was only read, so its close cannot lose data; the output's close can.
  H1.close();
  const bool closed = H2.close();
  meter.finish();
  if (!closed && !faulted) {
    report(console, "write fault: ", files.last_error());
    faulted = true;
  }
  return !faulted;
}

}  // namespace quorvex
