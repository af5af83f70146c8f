// The file transform on an input just over 4 GiB, so that every offset past the 32-bit limits
// (2 GiB for a signed count, 4 GiB for an unsigned one) is crossed with the real POSIX file
// services. The input is sparse and costs no disk space; the output is real and is removed as
// soon as it has been checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cipher/scramble.h"
#include "console/model/line_format.h"
#include "fixtures.h"
#include "main/posix_files.h"
#include "main/scramble_file.h"
#include "platform/unique_handle.h"
#include "temp_folder.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kInputSize = 4 * kGiB + 1000;  // the last block holds 488 bytes
constexpr std::string_view kKey = "a key for 4 GiB";

// Reads exactly size bytes at offset; fewer only at the end of the file.
std::string read_at(int fd, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

void write_at(int fd, std::uint64_t offset, std::string_view bytes) {
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
}

// Bytes of every value but zero, so that a block read from the wrong place (or a hole) shows.
std::string pattern(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(1 + (state >> 24) % 255);
  }
  return bytes;
}

// The scrambled form of the transform, one block at a time: each block is read into the start
// of one 512-byte buffer that starts as spaces and keeps the bytes of the blocks before it, the
// whole buffer is scrambled, and as many bytes as were read are kept.
class ExpectedForm {
 public:
  ExpectedForm() { buffer_.fill(' '); }

  // The scrambled form of the next block; valid until the next call.
  std::string_view next(std::string_view block) {
    std::copy(block.begin(), block.end(), buffer_.begin());
    zeros_in_buffer_ = false;
    scrambled_ = scramble(std::string_view(buffer_.data(), buffer_.size()), kKey);
    return std::string_view(scrambled_).substr(0, block.size());
  }

  // The same for a whole block of zeros, the most common block of a sparse file by far: its
  // scrambled form is computed once.
  std::string_view next_zeros() {
    if (!zeros_in_buffer_) {
      buffer_.fill('\0');
      zeros_in_buffer_ = true;
    }
    if (zeros_form_.empty()) zeros_form_ = scramble(std::string(kBlockSize, '\0'), kKey);
    return zeros_form_;
  }

 private:
  std::array<char, kBlockSize> buffer_;
  bool zeros_in_buffer_ = false;
  std::string scrambled_;
  std::string zeros_form_;
};

// The input file as written: zeros, with patches of bytes at some offsets.
struct Patch {
  std::uint64_t offset;
  std::string bytes;
};

// The input's bytes from `at`, or an empty string when they are all zeros (a hole).
std::string model_bytes(const std::vector<Patch>& patches, std::uint64_t at, std::size_t size) {
  std::string bytes;
  for (const Patch& patch : patches) {
    const std::uint64_t from = std::max(at, patch.offset);
    const std::uint64_t to = std::min(at + size, patch.offset + patch.bytes.size());
    if (from >= to) continue;
    if (bytes.empty()) bytes.assign(size, '\0');
    std::copy_n(patch.bytes.begin() + static_cast<std::ptrdiff_t>(from - patch.offset), to - from,
                bytes.begin() + static_cast<std::ptrdiff_t>(from - at));
  }
  return bytes;
}

class LargeInput : public testing::TempFolderTest {};

// The input: a hole with patterned bytes at the start, across 2 GiB, across 4 GiB and in the
// last two blocks (the last one short). The output must be the scrambled form of every block,
// the blocks at the two limits and the last ones most of all.
TEST_F(LargeInput, AnInputJustOver4GiBIsScrambledBlockForBlock) {
  struct statvfs space {};
  ASSERT_EQ(::statvfs(dir_.c_str(), &space), 0);
  const std::uint64_t available = std::uint64_t{space.f_bavail} * space.f_frsize;
  if (available < kInputSize + 256 * 1024 * 1024) {
    GTEST_SKIP() << dir_ << " has " << available / (1024 * 1024)
                 << " MiB free; the output needs more than 4 GiB";
  }

  const std::string in = path("large input").string();
  const std::string out = path("large output").string();
  const std::vector<Patch> patches = {
      {0, pattern(700, 1)},
      {2 * kGiB - 300, pattern(600, 2)},
      {4 * kGiB - 700, pattern(750, 3)},
      {kInputSize - 700, pattern(700, 4)},
  };
  {
    const UniqueFd fd(::open(in.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    ASSERT_GE(fd.get(), 0);
    ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(kInputSize)), 0);
    for (const Patch& patch : patches) {
      ASSERT_NO_FATAL_FAILURE(write_at(fd.get(), patch.offset, patch.bytes));
    }
  }
  struct stat input_info {};
  ASSERT_EQ(::stat(in.c_str(), &input_info), 0);
  ASSERT_EQ(static_cast<std::uint64_t>(input_info.st_size), kInputSize);
  // A file system without holes stored the input in full; it then needs room for both.
  ASSERT_EQ(::statvfs(dir_.c_str(), &space), 0);
  if (std::uint64_t{space.f_bavail} * space.f_frsize < kInputSize + 256 * 1024 * 1024) {
    GTEST_SKIP() << "no room for the output next to a non-sparse input";
  }

  testing::RecordingConsole console;
  // The services the program uses.
  PosixFiles files;
  ASSERT_TRUE(scramble_file(console, files, in, out, kKey));
  EXPECT_TRUE(console.lines.empty()) << console.lines.front();
  ASSERT_EQ(fs::file_size(out), kInputSize);

  const UniqueFd input(::open(in.c_str(), O_RDONLY));
  const UniqueFd output(::open(out.c_str(), O_RDONLY));
  ASSERT_GE(input.get(), 0);
  ASSERT_GE(output.get(), 0);

  // The two blocks on either side of 2 GiB, and the last four: two on either side of 4 GiB, the
  // last full one, the short one. Each run starts its buffer afresh, so the short block is
  // scrambled over the tail of the block before it; the input is read back for them.
  static_assert(kInputSize - 4 * kGiB == kBlockSize + 488);
  const std::pair<std::uint64_t, int> runs[] = {{2 * kGiB - kBlockSize, 2},
                                                {4 * kGiB - 2 * kBlockSize, 4}};
  for (const auto& [start, blocks] : runs) {
    ExpectedForm form;
    for (std::uint64_t at = start; at < start + blocks * kBlockSize; at += kBlockSize) {
      SCOPED_TRACE("the block at offset " + std::to_string(at));
      const std::string plain = read_at(input.get(), at, kBlockSize);
      ASSERT_EQ(plain.size(), std::min<std::uint64_t>(kBlockSize, kInputSize - at));
      const std::string expected(form.next(plain));
      const std::string actual = read_at(output.get(), at, kBlockSize);
      ASSERT_EQ(actual.size(), plain.size());
      EXPECT_TRUE(actual == expected);
      EXPECT_TRUE(actual != plain);
    }
  }
  // Then every block of the file, read in large pieces, against the input as it was written
  // (reading the 4 GiB of the input again would double the time).
  constexpr std::size_t kPiece = 1 << 20;
  ExpectedForm form;
  std::uint64_t first_wrong = kInputSize;
  std::uint64_t wrong = 0;
  for (std::uint64_t at = 0; at < kInputSize; at += kPiece) {
    const std::string scrambled = read_at(output.get(), at, kPiece);
    ASSERT_EQ(scrambled.size(), std::min<std::uint64_t>(kPiece, kInputSize - at));
    for (std::size_t b = 0; b < scrambled.size(); b += kBlockSize) {
      const std::string_view actual = std::string_view(scrambled).substr(b, kBlockSize);
      const std::string plain = model_bytes(patches, at + b, actual.size());
      std::string_view expected;
      if (!plain.empty()) {
        expected = form.next(plain);
      } else if (actual.size() == kBlockSize) {
        expected = form.next_zeros();
      } else {
        expected = form.next(std::string(actual.size(), '\0'));
      }
      if (actual != expected) {
        first_wrong = std::min(first_wrong, at + b);
        ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0u) << "blocks differ, the first at offset " << first_wrong;

  EXPECT_TRUE(fs::remove(out));
  EXPECT_EQ(fs::file_size(in), kInputSize);
  for (const Patch& patch : patches) {
    EXPECT_TRUE(read_at(input.get(), patch.offset, patch.bytes.size()) == patch.bytes)
        << "the input changed at offset " << patch.offset;
  }
}

}  // namespace
}  // namespace quorvex
