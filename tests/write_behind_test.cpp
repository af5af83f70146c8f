// Write-behind: where it starts from the system's limits, which windows it starts, waits for and
// drops as the writes go on, and on real files what a long copy leaves in the page cache.
#include "main/write_behind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "binary_run.h"
#include "fixtures.h"
#include "main/chunk_copy.h"
#include "main/posix_files.h"
#include "main/scramble_file.h"
#include "platform/page_cache.h"
#include "temp_folder.h"

namespace quorvex {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1024} * 1024;
constexpr std::uint64_t W = 32 * kMiB;

TEST(WriteBehindThreshold, HalfTheBackgroundLimitNeverBelowTheFloorInWholeWindows) {
  struct Case {
    DirtyLimits limits;
    std::uint64_t threshold;
  };
  const std::vector<Case> cases = {
      // A byte count, when set, wins over the ratio.
      {{.background_bytes = 4096 * kMiB, .background_ratio = 10, .available = 64000 * kMiB},
       2048 * kMiB},
      // 10% of 24000 MiB is 2400 MiB; half of it, 1200 MiB, is 37.5 windows: 38.
      {{.background_bytes = 0, .background_ratio = 10, .available = 24000 * kMiB}, 38 * W},
      {{.background_bytes = 100 * kMiB, .background_ratio = 10, .available = 24000 * kMiB},
       kWriteBehindFloor},
      // Nothing could be read.
      {{}, kWriteBehindFloor},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write_behind_threshold(c.limits, W), c.threshold)
        << c.limits.background_bytes << " " << c.limits.background_ratio << " "
        << c.limits.available;
  }
}

struct Step {
  std::uint64_t written;
  std::optional<WindowSteps> steps;
};

bool operator==(const WindowSteps& a, const WindowSteps& b) {
  return a.start == b.start && a.drop == b.drop && a.input_drop == b.input_drop &&
         a.input_check == b.input_check;
}

WindowSteps steps(ByteRange start, ByteRange drop, ByteRange input_drop, ByteRange input_check) {
  return {start, drop, input_drop, input_check};
}

// Threshold 6 windows, 14 windows and a bit: the first window past the threshold starts
// everything before it, the part before is dropped two windows a step until the drops are one
// window behind, and the last, short window is left to the page cache.
TEST(WriteBehindPlan, StartsWaitsAndDropsInFileOrder) {
  WriteBehindPlan plan(6 * W, W, 14 * W + 100);
  const std::vector<Step> table = {
      {6 * W, std::nullopt},
      {7 * W - 1, std::nullopt},
      {7 * W, steps({0, 7 * W}, {0, 2 * W}, {6 * W, W}, {8 * W, W})},
      {7 * W, std::nullopt},
      {8 * W, steps({7 * W, W}, {2 * W, 2 * W}, {7 * W, W}, {9 * W, W})},
      {9 * W, steps({8 * W, W}, {4 * W, 2 * W}, {8 * W, W}, {10 * W, W})},
      {10 * W, steps({9 * W, W}, {6 * W, 2 * W}, {9 * W, W}, {11 * W, W})},
      {11 * W, steps({10 * W, W}, {8 * W, 2 * W}, {10 * W, W}, {12 * W, W})},
      {12 * W, steps({11 * W, W}, {10 * W, W}, {11 * W, W}, {13 * W, W})},
      {13 * W, steps({12 * W, W}, {11 * W, W}, {12 * W, W}, {14 * W, 100})},
      {14 * W, steps({13 * W, W}, {12 * W, W}, {13 * W, W}, {})},
      {14 * W + 100, std::nullopt},
  };
  for (const Step& step : table) {
    const std::optional<WindowSteps> got = plan.next(step.written);
    EXPECT_EQ(got.has_value(), step.steps.has_value()) << step.written / W;
    if (got && step.steps) {
      EXPECT_TRUE(*got == *step.steps) << step.written / W;
    }
  }
  EXPECT_EQ(plan.dropped(), 13 * W);
  EXPECT_EQ(plan.next_end(), 15 * W);
}

// Writes far ahead of the calling thread give one window's steps per call, in order.
TEST(WriteBehindPlan, WindowsFinishedTogetherComeOneAtATime) {
  WriteBehindPlan plan(0, W, 10 * W);
  EXPECT_EQ(plan.next_end(), W);
  std::vector<ByteRange> started;
  while (const std::optional<WindowSteps> got = plan.next(4 * W)) started.push_back(got->start);
  EXPECT_EQ(started, (std::vector<ByteRange>{{0, W}, {W, W}, {2 * W, W}, {3 * W, W}}));
  EXPECT_EQ(plan.dropped(), 3 * W);
}

TEST(WriteBehindPlan, NoneForAFileThatEndsBeforeAWindowPastTheThreshold) {
  for (const std::uint64_t size : {std::uint64_t{0}, 6 * W, 7 * W - 1}) {
    WriteBehindPlan plan(6 * W, W, size);
    EXPECT_EQ(plan.next_end(), WriteBehind::kNoWriteBehind) << size;
    EXPECT_FALSE(plan.next(size).has_value()) << size;
  }
}

// How many of the pages of [offset, offset + length) of the file are in the page cache.
std::size_t cached(const std::string& path, std::uint64_t offset, std::uint64_t length) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  std::vector<unsigned char> pages(length / page_size());
  EXPECT_EQ(cached_pages(fd, offset, pages), 0);
  ::close(fd);
  std::size_t count = 0;
  for (const unsigned char page : pages) count += page;
  return count;
}

class WriteBehindCopy : public testing::TempFolderTest {
 protected:
  // Writes a random input of three windows and a bit, on the disk; with `cached` false, out of
  // the page cache.
  void make_input(bool keep_cached) {
    std::string bytes(kSize, '\0');
    std::mt19937_64 random(17);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const std::uint64_t value = random();
      std::memcpy(bytes.data() + i, &value, 8);
    }
    testing::write_all(path("in"), bytes);
    input_ = std::move(bytes);
    const int fd = ::open(path("in").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fdatasync(fd), 0);
    if (!keep_cached) {
      ASSERT_EQ(drop_pages(fd, 0, kSize), 0);
    }
    ::close(fd);
  }

  // Copies with write-behind from the first window on.
  void copy(const std::optional<CopyFault>& fault = std::nullopt) {
    PosixFiles files;
    testing::RecordingConsole console;
    ProgressMeter meter(console, std::nullopt);
    const Handle input = files.open_read(path("in").string()).handle;
    ASSERT_NE(input, kNoHandle);
    const Keystream stream("write behind", kBlockSize);
    {
      ChunkCopy chunks(files, input, kSize, stream, kChunkSize, 0);
      const Handle output = files.create(path("out").string(), 0600).handle;
      ASSERT_NE(output, kNoHandle);
      EXPECT_EQ(chunks.run(output, meter), fault);
      cut_error_ = chunks.cut_error();
      EXPECT_EQ(files.close(output), 0);
    }
    EXPECT_EQ(files.close(input), 0);
  }

  // Reads the output (which brings it into the page cache) and compares it with the scrambled
  // input.
  void expect_scrambled_output(std::uint64_t kept = kSize) const {
    std::string expected = input_.substr(0, kept);
    Keystream("write behind", kBlockSize).apply_cyclic(expected, 0);
    EXPECT_TRUE(testing::read_all(path("out")) == expected);
  }

  static constexpr std::uint64_t kSize = 3 * W + 4 * kMiB;
  std::string input_;
  int cut_error_ = 0;  // the last copy's
};

// Each window but the last two of the output is on the disk and out of the page cache; the
// input's pages that were cached before stay cached.
TEST_F(WriteBehindCopy, TheOutputLeavesThePageCacheTheInputsCachedPagesStay) {
  make_input(true);
  copy();
  EXPECT_EQ(cached(path("out"), 0, 2 * W), 0U);
  EXPECT_EQ(cached(path("in"), 0, kSize - 4 * kMiB), (kSize - 4 * kMiB) / page_size());
  expect_scrambled_output();
}

// An input read from the disk: the pages of its third window, noted as not cached before its
// reads, are dropped after them.
TEST_F(WriteBehindCopy, TheInputsPagesThatTheCopyBroughtInAreDropped) {
  make_input(false);
  copy();
  EXPECT_EQ(cached(path("in"), 2 * W, W), 0U);
  expect_scrambled_output();
}

// The writeback of the fourth window fails as a disk's would (the fault library fails the fifth
// sync_file_range, the wait for the second window): the copy stops with a write fault, and the
// output is cut to the first window, the part known to be on the disk. When that cut fails too
// (the first ftruncate), the copy gives its code, for a second fault line: the output then holds
// more than the part on the disk. Run in children of this test program with the library loaded.
TEST_F(WriteBehindCopy, AWritebackFaultCutsTheOutputToWhatIsOnTheDisk) {
  QUORVEX_SKIP_UNDER_EMULATOR("an exec of /proc/self/exe starts the test program without it");
  if (const char* child = std::getenv("WRITE_BEHIND_FAULT_CHILD")) {
    const bool cut_fails = std::string(child) == "cut fails";
    make_input(true);
    copy(CopyFault{FaultKind::kWrite, EIO});
    EXPECT_EQ(cut_error_, cut_fails ? EIO : 0);
    if (cut_fails) {
      EXPECT_GT(std::filesystem::file_size(path("out")), W);
    } else {
      expect_scrambled_output(W);
      EXPECT_EQ(std::filesystem::file_size(path("out")), W);
    }
    EXPECT_TRUE(testing::read_all(std::getenv("FAULTINJECT_LOG")).find("sync_file_range@5=EIO") !=
                std::string::npos);
    return;
  }
  const std::string log = path("fired.log").string();
  const std::string asan_options = testing::fault_library_asan_options();
  for (const char* way : {"cut", "cut fails"}) {
    SCOPED_TRACE(way);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool cut_fails = std::string(way) == "cut fails";
      ::setenv("WRITE_BEHIND_FAULT_CHILD", way, 1);
      ::setenv("LD_PRELOAD", testing::kFaultInjectLibrary, 1);
      ::setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
      ::setenv("FAULTINJECT_FILE", "out", 1);
      ::setenv("FAULTINJECT",
               cut_fails ? "sync_file_range@5=EIO,ftruncate@1=EIO" : "sync_file_range@5=EIO", 1);
      ::setenv("FAULTINJECT_LOG", log.c_str(), 1);
      ::execl("/proc/self/exe", "write_behind_test",
              "--gtest_filter=WriteBehindCopy.AWritebackFaultCutsTheOutputToWhatIsOnTheDisk",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
}  // namespace quorvex
