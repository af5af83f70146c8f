// The read-ahead and write-behind services on real files. Small buffer sizes make every block
// size cross buffer boundaries; a file size limit makes a buffered write fail for real.
#include "main/buffered_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures.h"
#include "main/names.h"
#include "main/posix_files.h"
#include "temp_folder.h"

// An allocation the system cannot give is a null pointer under ThreadSanitizer too, so that the
// program's own answer to it is what the tests see.
extern "C" const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}

namespace quorvex {
namespace {

using testing::pseudo_random;
using testing::read_all;
using testing::write_all;

class BufferedFilesTest : public testing::TempFolderTest {};

struct Sizes {
  std::size_t buffer;
  std::size_t block;
  std::size_t file;
};

// Reading and writing in blocks through buffers of other sizes gives back the file exactly; each
// read is full until the last, and the last read returns 0 with no code.
TEST_F(BufferedFilesTest, CopiesInBlocksAcrossBufferBoundaries) {
  const Sizes cases[] = {{1000, 512, 5000},   {512, 512, 2048},
                         {4096, 512, 0},      {4096, 512, 511},
                         {300, 512, 10000},   {1, 7, 50},
                         {65536, 512, 70001}, {kFileBufferSize, 512, 3 * kFileBufferSize + 5}};
  int run = 0;
  for (const Sizes& c : cases) {
    SCOPED_TRACE("buffer " + std::to_string(c.buffer) + ", block " + std::to_string(c.block) +
                 ", file " + std::to_string(c.file));
    const std::string input = pseudo_random(c.file, static_cast<std::uint32_t>(c.file + run));
    const std::string in = "in" + std::to_string(run);
    const std::string out = "out" + std::to_string(run++);
    write_all(path(in), input);

    PosixFiles system;
    BufferedFiles files(system, c.buffer);
    const Handle reader = files.open_read(in);
    const Handle writer = files.create(out, 0666);
    ASSERT_NE(reader, kNoHandle);
    ASSERT_NE(writer, kNoHandle);
    std::string block(c.block, '\0');
    std::size_t total = 0;
    for (;;) {
      const std::size_t count = files.read(reader, block);
      EXPECT_EQ(files.last_error(), 0);
      if (count == 0) break;
      EXPECT_EQ(count, std::min(c.block, c.file - total));
      EXPECT_EQ(files.write(writer, std::string_view(block).substr(0, count)), count);
      EXPECT_EQ(files.last_error(), 0);
      total += count;
    }
    EXPECT_EQ(total, c.file);
    EXPECT_TRUE(files.close(reader));
    EXPECT_TRUE(files.close(writer));
    EXPECT_TRUE(read_all(path(out)) == input);
  }
}

// The block forms copy the same bytes as read and write: full blocks are handed out in place
// (never in the caller's own arrays), a block that would cross a buffer's end goes through them,
// and a short last block comes back with its count.
TEST_F(BufferedFilesTest, BlockFormsCopyInPlaceAndCrossBufferEndsThroughOwnArrays) {
  const Sizes cases[] = {{4096, 512, 10000}, {1000, 512, 5000},
                         {512, 512, 2048},   {4096, 512, 0},
                         {4096, 512, 511},   {kFileBufferSize, 512, 3 * kFileBufferSize + 5}};
  int run = 0;
  for (const Sizes& c : cases) {
    SCOPED_TRACE("buffer " + std::to_string(c.buffer) + ", file " + std::to_string(c.file));
    const std::string input = pseudo_random(c.file, static_cast<std::uint32_t>(c.file * 3 + run));
    const std::string in = "in" + std::to_string(run);
    const std::string out = "out" + std::to_string(run++);
    write_all(path(in), input);

    PosixFiles system;
    BufferedFiles files(system, c.buffer);
    const Handle reader = files.open_read(in);
    const Handle writer = files.create(out, 0666);
    ASSERT_NE(reader, kNoHandle);
    ASSERT_NE(writer, kNoHandle);
    std::string own_in(c.block, '\0');
    std::string own_out(c.block, '\0');
    std::size_t total = 0;
    int in_place = 0;
    for (;;) {
      const FileServices::ReadBlock block = files.read_block(reader, own_in);
      EXPECT_EQ(files.last_error(), 0);
      ASSERT_EQ(block.bytes.size(), c.block);
      if (block.count == 0) break;
      EXPECT_EQ(block.count, std::min(c.block, c.file - total));
      const std::span<char> place = files.block_to_write(writer, own_out);
      ASSERT_EQ(place.size(), c.block);
      std::copy(block.bytes.begin(), block.bytes.begin() + static_cast<long>(block.count),
                place.begin());
      if (block.bytes.data() != own_in.data() && place.data() != own_out.data()) ++in_place;
      EXPECT_EQ(files.write_block(writer, place, block.count), block.count);
      total += block.count;
    }
    EXPECT_EQ(total, c.file);
    EXPECT_TRUE(files.close(reader));
    EXPECT_TRUE(files.close(writer));
    EXPECT_TRUE(read_all(path(out)) == input);
    if (c.buffer % c.block == 0 && c.file >= 2 * c.buffer) {
      EXPECT_GT(in_place, 0);  // most blocks went through no array of the caller's
    }
  }
}

// The write behind holds data until its buffer is full or the file is closed.
TEST_F(BufferedFilesTest, WritesReachTheFileWhenTheBufferFillsOrAtClose) {
  PosixFiles system;
  BufferedFiles files(system, 1024);
  const Handle writer = files.create("out", 0666);
  ASSERT_NE(writer, kNoHandle);
  EXPECT_EQ(files.write(writer, std::string(1000, 'a')), 1000u);
  EXPECT_EQ(read_all(path("out")).size(), 0u);
  EXPECT_EQ(files.write(writer, std::string(100, 'b')), 100u);
  EXPECT_EQ(read_all(path("out")).size(), 1024u);
  EXPECT_TRUE(files.close(writer));
  EXPECT_EQ(read_all(path("out")), std::string(1000, 'a') + std::string(100, 'b'));
}

// Handles that the buffered services did not open pass straight to the services below, and the
// faults of open and create come through with their codes.
TEST_F(BufferedFilesTest, ForeignHandlesAndOpenFaultsPassThrough) {
  PosixFiles system;
  BufferedFiles files(system);
  EXPECT_EQ(files.open_read("missing"), kNoHandle);
  EXPECT_EQ(files.last_error(), ENOENT);
  write_all(path("present"), "x");
  EXPECT_EQ(files.create("present", 0666), kNoHandle);
  EXPECT_EQ(files.last_error(), EEXIST);
  std::string buffer(4, ' ');
  EXPECT_EQ(files.read(kNoHandle, buffer), 0u);
  EXPECT_EQ(files.last_error(), EBADF);
  EXPECT_EQ(files.write(kNoHandle, std::string_view("data")), 0u);
  EXPECT_EQ(files.last_error(), EBADF);
  EXPECT_FALSE(files.close(kNoHandle));
  EXPECT_EQ(files.last_error(), EBADF);
}

// A buffer that cannot be allocated fails the open or the create before the file is touched:
// no output is created and no descriptor stays open.
TEST_F(BufferedFilesTest, NoMemoryForTheBufferLeavesNoFileBehind) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports a refused allocation itself, in a file of its own";
#endif
  write_all(path("in"), "data");
  const std::size_t descriptors = std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  PosixFiles system;
  BufferedFiles files(system, std::size_t{1} << 60);
  EXPECT_THROW(files.open_read("in"), std::bad_alloc);
  EXPECT_THROW(files.create("out", 0666), std::bad_alloc);
  EXPECT_FALSE(std::filesystem::exists(path("out")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                          std::filesystem::directory_iterator()),
            descriptors);
}

// Runs `body` in a child process whose files may grow to `limit` bytes, and returns its exit
// status: 0 when everything the child checked held.
template <typename Body>
int with_file_size_limit(rlim_t limit, Body body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limits{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &limits) != 0) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A file size limit makes the write-out of a full buffer fail part way: the write that meets it
// returns less than it was given, with the code, and the file holds the bytes that fitted. The
// close has nothing left to write and succeeds.
TEST_F(BufferedFilesTest, FailedWriteOutIsReportedByTheWriteThatMeetsIt) {
  EXPECT_EQ(with_file_size_limit(1500,
                                 [] {
                                   PosixFiles system;
                                   BufferedFiles files(system, 1024);
                                   const Handle writer = files.create("limited", 0666);
                                   if (writer == kNoHandle) return 101;
                                   const std::string block(512, 'x');
                                   for (int i = 0; i < 4; ++i) {
                                     if (files.write(writer, block) != 512) return 102;
                                   }
                                   // The fifth block finds the buffer full: the write-out of
                                   // 1024 bytes stores 476 before the limit.
                                   if (files.write(writer, block) >= 512) return 103;
                                   if (files.last_error() != EFBIG) return 104;
                                   return files.close(writer) ? 0 : 105;
                                 }),
            0);
  EXPECT_EQ(read_all(path("limited")), std::string(1500, 'x'));
}

// When the last write-out fails at close, close reports it, and the handle is closed anyway.
TEST_F(BufferedFilesTest, FailedWriteOutAtCloseIsReportedByClose) {
  EXPECT_EQ(with_file_size_limit(700,
                                 [] {
                                   PosixFiles system;
                                   BufferedFiles files(system, 4096);
                                   const Handle writer = files.create("limited", 0666);
                                   if (writer == kNoHandle) return 101;
                                   if (files.write(writer, std::string(1000, 'y')) != 1000) {
                                     return 102;
                                   }
                                   if (files.close(writer)) return 103;
                                   if (files.last_error() != EFBIG) return 104;
                                   // The descriptor is gone: closing it again is refused.
                                   return ::close(writer) == -1 && errno == EBADF ? 0 : 105;
                                 }),
            0);
  EXPECT_EQ(read_all(path("limited")), std::string(700, 'y'));
}

// Services that hand out a fixed text in pieces of at most `piece` bytes and then fail with EIO,
// as a disk with a bad sector does in mid-file.
class FailingReader final : public FileServices {
 public:
  FailingReader(std::string text, std::size_t piece) : text_(std::move(text)), piece_(piece) {}
  Handle open_read(std::string_view) override { return 3; }
  Handle create(std::string_view, unsigned) override { return kNoHandle; }
  std::size_t read(Handle, std::span<char> buffer) override {
    ++reads;
    const std::size_t count = std::min({buffer.size(), piece_, text_.size() - at_});
    text_.copy(buffer.data(), count, at_);
    at_ += count;
    error_ = count < buffer.size() ? EIO : 0;
    return count;
  }
  std::size_t write(Handle, std::span<const char>) override { return 0; }
  bool close(Handle) override { return true; }
  int last_error() const override { return error_; }

  int reads = 0;

 private:
  std::string text_;
  std::size_t piece_;
  std::size_t at_ = 0;
  int error_ = 0;
};

// Every byte read before a failure reaches the caller, in order; the read that runs into the
// failure returns what it has with the code, and a read with nothing left returns 0 with it.
// The same through read and through read_block, with the failure met at a buffer's refill and
// in the middle of one (a refill that returns bytes and then the failure).
TEST(BufferedFiles, ReadFailureComesAfterTheBytesReadBeforeIt) {
  using Results = std::vector<std::pair<std::size_t, int>>;
  const struct {
    std::size_t piece;  // the most one read of the system gives
    Results expected;
  } cases[] = {
      // The first buffer holds 1024 bytes; the second read-ahead gets the last 276 and EIO.
      {4096, {{512, 0}, {512, 0}, {276, EIO}, {0, EIO}}},
      // Every read-ahead falls short (700, then 600 bytes) and fails: the blocks still come
      // whole, and the failure with the one that falls short.
      {700, {{512, 0}, {512, 0}, {276, EIO}, {0, EIO}}},
  };
  const std::string text = pseudo_random(1300, 9);
  for (const auto& c : cases) {
    for (const bool blocks : {false, true}) {
      SCOPED_TRACE(std::string(blocks ? "read_block" : "read") + ", pieces of " +
                   std::to_string(c.piece));
      FailingReader system(text, c.piece);
      BufferedFiles files(system, 1024);
      const Handle reader = files.open_read("in");
      std::string own(512, '\0');
      std::string received;
      Results results;
      for (int i = 0; i < 6; ++i) {
        std::size_t count = 0;
        if (blocks) {
          const FileServices::ReadBlock block = files.read_block(reader, own);
          count = block.count;
          received.append(block.bytes.data(), count);
        } else {
          count = files.read(reader, own);
          received += own.substr(0, count);
        }
        results.emplace_back(count, files.last_error());
        if (count == 0) break;
      }
      EXPECT_EQ(results, c.expected);
      EXPECT_TRUE(received == text);
      EXPECT_TRUE(files.close(reader));
    }
  }
}

}  // namespace
}  // namespace quorvex
