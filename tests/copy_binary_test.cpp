// The copy of the real quorvex binary by its two workers, faults made real by the
// fault-injection library at chunks of either worker, an input that grows after the copy met
// its end in the middle of a block, and an output whose name goes while it is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "binary_run.h"

namespace quorvex::testing {
namespace {

constexpr std::uint64_t kChunk = 256 * 1024;
// Five chunks: the first worker's at 0, 512 and 1024 KiB (the last one short), the second's at
// 256 and 768 KiB. The input ends in the middle of a block.
constexpr std::size_t kInputSize = 4 * kChunk + 1000;

// The bytes allocated to a file, and its size rounded up to the file system's block.
std::pair<std::uint64_t, std::uint64_t> allocation(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  const auto block = static_cast<std::uint64_t>(info.st_blksize);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  return {static_cast<std::uint64_t>(info.st_blocks) * 512, (size + block - 1) / block * block};
}

struct WorkerFault {
  const char* name;
  const char* file;
  const char* rules;
  const char* fault;  // the fault line's text; none for a completed run
  int code;
  std::uint64_t kept;  // bytes of the scrambled input in the output
};

// The faults of every worker and chunk are the table of tests/chunk_copy_test.cpp, on the file
// services; here the real binary's copy is shown to be that one: a completed run through an
// interrupted read, and a write cut short by the system and then failing.
const WorkerFault kWorkerFaults[] = {
    {"Completed", "in.bin", "pread@1=EINTR", nullptr, 0, kInputSize},
    {"WriteFailsAfterPartOfAChunk", "out.bin", "pwrite#262144=short:1000,pwrite#263144=EFBIG",
     "write fault: ", EFBIG, kChunk + 1000},
};

void PrintTo(const WorkerFault& c, std::ostream* out) {
  *out << c.name;
}

class WorkerFaults : public BinaryTest, public ::testing::WithParamInterface<WorkerFault> {};

// The first fault in file order is reported with its code, whichever worker met it; the output
// is exactly the scrambled input up to the fault, and holds no space past its end.
TEST_P(WorkerFaults, LeaveAnExactPrefixAndNoSpacePastTheEnd) {
  const WorkerFault& c = GetParam();
  const std::string input = pseudo_random(kInputSize, 12);
  put("in.bin", input);
  Spawn spawn = quorvex_run(answers("in.bin", kKey, "out.bin"));
  inject(spawn, c.file, c.rules);
  const Outcome outcome = run(spawn);

  EXPECT_TRUE(fired(c.rules)) << "the fault was never met; log: " << read_all(path("fired.log"));
  EXPECT_EQ(outcome.out, copy_transcript(c.fault, c.code));
  EXPECT_EQ(outcome.status, c.fault != nullptr ? 1 : 0);
  const std::string output = read_all(path("out.bin"));
  EXPECT_EQ(output.size(), c.kept);
  EXPECT_TRUE(output == scrambled(input, kKey).substr(0, c.kept));
  const auto [allocated, rounded] = allocation(path("out.bin"));
  EXPECT_EQ(allocated, rounded);
  EXPECT_TRUE(read_all(path("in.bin")) == input);
}

INSTANTIATE_TEST_SUITE_P(Table, WorkerFaults, ::testing::ValuesIn(kWorkerFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The input grows just as the copy reads past its old end, which lies in the middle of a block:
// the bytes appended are scrambled in step with their offsets, so the output unscrambles to the
// whole grown file.
TEST_F(BinaryTest, AnInputGrowingAfterItsEndInMidBlockStillUnscrambles) {
  const std::string input = pseudo_random(kInputSize, 13);
  put("in.bin", input);
  // The workers read past the old end once, after their chunks.
  const std::string rules = "pread#" + std::to_string(kInputSize) + "=grow:1000";
  Spawn spawn = quorvex_run(answers("in.bin", kKey, "out.bin"));
  inject(spawn, "in.bin", rules);
  const Outcome outcome = run(spawn);

  const std::string now = read_all(path("in.bin"));
  ASSERT_EQ(now.size(), kInputSize + 1000)
      << "the input never grew; log: " << read_all(path("fired.log"));
  EXPECT_EQ(outcome.out, completed("in.bin", stars(kKey), "out.bin"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(read_all(path("out.bin")) == scrambled(now, kKey));
  const auto [allocated, rounded] = allocation(path("out.bin"));
  EXPECT_EQ(allocated, rounded);
}

// The output's name taken away in mid-copy, just before the second chunk is written: the bytes
// go to a file that no name finds, so the run ends with a write fault with ENOENT and status 1,
// not with the completion.
struct LostName {
  const char* name;
  const char* action;  // the fault-injection library's
  bool folder_left;    // the folder sub still exists
  bool moved;          // the copy is found as sub/out.bin.moved, an empty file under the name
};

const LostName kLostNames[] = {
    {"Removed", "unlink", true, false},
    {"FolderRemoved", "rmdir", false, false},
    {"ReplacedByAnotherFile", "replace", true, true},
};

void PrintTo(const LostName& c, std::ostream* out) {
  *out << c.name;
}

class OutputLosesItsName : public BinaryTest, public ::testing::WithParamInterface<LostName> {};

TEST_P(OutputLosesItsName, IsAWriteFaultNotASuccess) {
  const LostName& c = GetParam();
  const std::string input = pseudo_random(kInputSize, 14);
  put("in.bin", input);
  std::filesystem::create_directory(path("sub"));
  Spawn spawn = quorvex_run(answers("in.bin", kKey, "sub/out.bin"));
  const std::string rules = "pwrite#" + std::to_string(kChunk) + "=" + c.action;
  inject(spawn, "out.bin", rules);
  const Outcome outcome = run(spawn);

  EXPECT_TRUE(fired(rules)) << "the name was never taken; log: " << read_all(path("fired.log"));
  EXPECT_EQ(outcome.out, dialogue("in.bin", stars(kKey), "sub/out.bin") + "\n" +
                             std::string(kWorking) + "\n" + fault_line("write fault: ", ENOENT) +
                             "\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(std::filesystem::exists(path("sub")), c.folder_left);
  if (c.moved) {
    EXPECT_EQ(read_all(path("sub/out.bin")), "");
    EXPECT_TRUE(read_all(path("sub/out.bin.moved")) == scrambled(input, kKey));
  } else {
    EXPECT_FALSE(std::filesystem::exists(path("sub/out.bin")));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OutputLosesItsName, ::testing::ValuesIn(kLostNames),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvex::testing
