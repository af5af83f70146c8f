// Faults of the real quorvex binary, made real from outside: file calls failed or cut short by
// the fault-injection library (tests/faultinject), an input swapped while the program waits for
// the key, and a full file system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "binary_run.h"
#include "terminal_run.h"

namespace quorvex::testing {
namespace {

namespace fs = std::filesystem;

// An input of 600 KiB: more than two of the copy's 256 KiB chunks, so that the second chunk's
// read and write fall in mid-file. The chunks are read by two threads at once, so a read fault
// names its place in the file rather than its turn.
constexpr std::size_t kInputSize = 600 * 1024 + 123;
constexpr std::size_t kFirstBuffer = 256 * 1024;

// One fault: which file, the rules, and what the run must show.
struct FaultCase {
  const char* name;
  const char* file;   // FAULTINJECT_FILE
  const char* rules;  // FAULTINJECT
  // The last line of the transcript: a fault line ("read fault: ", code) or, with no text, the
  // completion message.
  const char* fault;
  int code;
  // The bytes the output holds: all of them, the first kFirstBuffer, none, or no output at all.
  enum Output { kWhole, kFirstBufferOnly, kEmpty, kNone } output;
  // The code of a cut of the reserved space that failed: a write fault line after the fault
  // (or the only one), and the space reserved past a partial output's end left allocated.
  int cut_code = 0;
};

const FaultCase kFaultCases[] = {
    {"InputOpenDenied", "in.bin", "open@1=EACCES", "open fault: ", EACCES, FaultCase::kNone},
    {"InputOpenInterruptedOnce", "in.bin", "open@1=EINTR", nullptr, 0, FaultCase::kWhole},
    {"OutputCreateInterruptedOnce", "out.bin", "open@1=EINTR", nullptr, 0, FaultCase::kWhole},
    {"OutputCreateOverQuota", "out.bin", "open@1=EDQUOT", "create fault: ", EDQUOT,
     FaultCase::kNone},
    {"ReadFailsInMidFile", "in.bin", "pread#262144=EIO", "read fault: ", EIO,
     FaultCase::kFirstBufferOnly},
    {"ReadInterruptedOnce", "in.bin", "pread#262144=EINTR", nullptr, 0, FaultCase::kWhole},
    {"EveryReadShort", "in.bin", "pread@1+=short:7", nullptr, 0, FaultCase::kWhole},
    {"InputGrowsBeforeTheSecondRead", "in.bin", "pread@2=grow:1000", nullptr, 0, FaultCase::kWhole},
    {"WriteFailsDiskFull", "out.bin", "pwrite#262144=ENOSPC", "write fault: ", ENOSPC,
     FaultCase::kFirstBufferOnly},
    {"WriteInterruptedOnce", "out.bin", "pwrite@1=EINTR", nullptr, 0, FaultCase::kWhole},
    {"EveryWriteShort", "out.bin", "pwrite@1+=short:1000", nullptr, 0, FaultCase::kWhole},
    {"WriteStoresNothing", "out.bin", "pwrite@1=zero", "write fault: ", 0, FaultCase::kEmpty},
    {"OutputCloseFails", "out.bin", "close@1=EIO", "write fault: ", EIO, FaultCase::kWhole},
    {"InputCloseFails", "in.bin", "close@1=EIO", nullptr, 0, FaultCase::kWhole},
    // An input that changes other than by growing: the output is what was read, and no success.
    {"InputShrinksInMidCopy", "in.bin", "pread#262144=shrink:262144", "read fault: ", ESTALE,
     FaultCase::kFirstBufferOnly},
    {"InputCutToNothing", "in.bin", "pread@1=shrink:0", "read fault: ", ESTALE, FaultCase::kEmpty},
    {"ReadMeetsAFalseEndInMidFile", "in.bin", "pread#262144=zero", "read fault: ", ESTALE,
     FaultCase::kFirstBufferOnly},
    {"InputRewrittenInPlace", "in.bin", "pread#262144=rewrite", "read fault: ", ESTALE,
     FaultCase::kWhole},
    // The cut of the space reserved past the output's end fails.
    {"CutFailsAfterADiskFull", "out.bin", "pwrite#262144=ENOSPC,ftruncate@1+=EIO",
     "write fault: ", ENOSPC, FaultCase::kFirstBufferOnly, EIO},
    {"NoSizeForTheCutAfterADiskFull", "out.bin", "pwrite#262144=ENOSPC,fstat@1+=EIO",
     "write fault: ", ENOSPC, FaultCase::kFirstBufferOnly, EIO},
    {"CutFailsAfterACompleteCopy", "out.bin", "ftruncate@1+=EIO", nullptr, 0, FaultCase::kWhole,
     EIO},
};

// The transcript of a fault case: its fault line or the completion, or its fault line (if any)
// and then the failed cut's.
std::string transcript(const FaultCase& c) {
  if (c.cut_code == 0) return copy_transcript(c.fault, c.code);
  const std::string first = c.fault != nullptr ? fault_line(c.fault, c.code) + "\n" : "";
  return dialogue("in.bin", stars(kKey), "out.bin") + "\n" + std::string(kWorking) + "\n" + first +
         fault_line("write fault: ", c.cut_code) + "\n";
}

// Test names carry the case's name, not its bytes.
void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.name;
}

class FileFault : public BinaryTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FileFault, IsReportedAndLeavesWhatWasWritten) {
  const FaultCase& c = GetParam();
  const std::string input = pseudo_random(kInputSize, 5);
  put("in.bin", input);
  // Times well in the past, so that a change of the input during the run moves them.
  const timespec long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("in.bin").c_str(), long_ago, 0), 0);
  Spawn spawn = quorvex_run(answers("in.bin", kKey, "out.bin"));
  inject(spawn, c.file, c.rules);
  const Outcome outcome = run(spawn);

  EXPECT_TRUE(fired(c.rules)) << "the fault was never met; log: " << read_all(path("fired.log"));
  EXPECT_EQ(outcome.out, transcript(c));
  EXPECT_EQ(outcome.status, c.fault != nullptr || c.cut_code != 0 ? 1 : 0);
  EXPECT_EQ(outcome.err, "");
  // The input as it stands after the run: a file that grew is scrambled whole; one that shrank
  // is the start of what it was.
  const std::string now = read_all(path("in.bin"));
  const std::size_t common = std::min(now.size(), input.size());
  EXPECT_TRUE(now.compare(0, common, input, 0, common) == 0) << "the input was changed";
  switch (c.output) {
    case FaultCase::kWhole:
      EXPECT_TRUE(read_all(path("out.bin")) == scrambled(now, kKey));
      break;
    case FaultCase::kFirstBufferOnly:
      EXPECT_TRUE(read_all(path("out.bin")) == scrambled(now, kKey).substr(0, kFirstBuffer));
      break;
    case FaultCase::kEmpty:
      EXPECT_TRUE(fs::exists(path("out.bin")));
      EXPECT_EQ(fs::file_size(path("out.bin")), 0u);
      break;
    case FaultCase::kNone:
      EXPECT_FALSE(fs::exists(path("out.bin")));
      return;
  }
  // No space is left allocated past the output's end, but where the cut failed after a fault:
  // there the space reserved ahead of the writes stays.
  struct stat info {};
  ASSERT_EQ(::stat(path("out.bin").c_str(), &info), 0);
  const auto block = static_cast<std::uint64_t>(info.st_blksize);
  const auto rounded = (static_cast<std::uint64_t>(info.st_size) + block - 1) / block * block;
  const auto allocated = static_cast<std::uint64_t>(info.st_blocks) * 512;
  if (c.cut_code != 0 && c.output != FaultCase::kWhole) {
    EXPECT_GT(allocated, rounded);
  } else {
    EXPECT_EQ(allocated, rounded);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FileFault, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An input name swapped, while the program waits for the key, for something that is no ordinary
// file: the opened descriptor is checked, the open fails with a code for what it found, and no
// output is created.
struct SwapCase {
  const char* name;
  int code;
  void (*swap)(const fs::path& input);
};

const SwapCase kSwapCases[] = {
    {"Directory", EISDIR,
     [](const fs::path& input) {
       fs::remove(input);
       fs::create_directory(input);
     }},
    {"Fifo", EINVAL,
     [](const fs::path& input) {
       fs::remove(input);
       ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
     }},
    {"SymlinkToDevZero", EINVAL,
     [](const fs::path& input) {
       fs::remove(input);
       fs::create_symlink("/dev/zero", input);
     }},
};

void PrintTo(const SwapCase& c, std::ostream* out) {
  *out << c.name;
}

class SwappedInput : public BinaryTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwappedInput, IsAnOpenFaultAndCreatesNoOutput) {
  const SwapCase& c = GetParam();
  put("in.bin", pseudo_random(3000, 1));
  Spawn spawn = quorvex_run("");
  // A copy from /dev/zero before the check would only end at the file size limit.
  spawn.file_size = 16 * 1024 * 1024;
  Child child(spawn);
  child.write_input("in.bin\n");
  ASSERT_TRUE(child.await_output(kKeyPrompt)) << child.output();
  c.swap(path("in.bin"));
  const Outcome outcome = child.finish(std::string(kKey) + "\nout.bin\n");
  EXPECT_EQ(outcome.out, dialogue("in.bin", stars(kKey), "out.bin") + "\n" + std::string(kWorking) +
                             "\n" + fault_line("open fault: ", c.code) + "\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_FALSE(fs::exists(path("out.bin")));
}

INSTANTIATE_TEST_SUITE_P(Table, SwappedInput, ::testing::ValuesIn(kSwapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A real full file system: a tmpfs of 64 KiB mounted for the test, in a mount namespace of the
// test's own, so that the mount goes with the test's process on every way out (and is unmounted
// at its end as well). Mounting needs root; elsewhere the cases are skipped and say why.
class FullDisk : public BinaryTest {
 protected:
  void SetUp() override {
    BinaryTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    if (::unshare(CLONE_NEWNS) != 0) {
      GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
    }
    // Mounts made here stay here, whatever the parent namespace propagates.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "the mounts cannot be made private: " << std::strerror(errno);
    }
    disk_ = path("disk");
    fs::create_directory(disk_);
  }
  void TearDown() override {
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
    BinaryTest::TearDown();
  }
  // Mounts the tmpfs with the options given ("size=64k"); false, with a failure, when it cannot.
  bool mount_disk(const std::string& options) {
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      ADD_FAILURE() << "mount -t tmpfs -o " << options << ": " << std::strerror(errno);
      return false;
    }
    mounted_ = true;
    return true;
  }

  std::string disk_;
  bool mounted_ = false;
};

// The disk fills during the copy: the write fault says ENOSPC, and the output keeps what fit,
// the start of the scrambled copy.
TEST_F(FullDisk, AWriteThatMeetsAFullDiskIsAWriteFaultAndKeepsWhatFit) {
  if (!mount_disk("size=64k")) return;
  const std::string input = pseudo_random(200 * 1024, 4);
  put("in.bin", input);
  const Outcome outcome = run(quorvex_run(answers("in.bin", kKey, "disk/out.bin")));
  EXPECT_EQ(outcome.out, dialogue("in.bin", stars(kKey), "disk/out.bin") + "\n" +
                             std::string(kWorking) + "\n" + fault_line("write fault: ", ENOSPC) +
                             "\n");
  EXPECT_EQ(outcome.status, 1);
  const std::string kept = read_all(disk_ + "/out.bin");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), input.size());
  EXPECT_TRUE(kept == scrambled(input, kKey).substr(0, kept.size()));
  EXPECT_TRUE(read_all(path("in.bin")) == input);
}

// An output that fills the disk exactly is complete.
TEST_F(FullDisk, AnOutputThatFillsTheDiskExactlyIsComplete) {
  if (!mount_disk("size=64k")) return;
  const std::string input = pseudo_random(64 * 1024, 5);
  put("in.bin", input);
  const Outcome outcome = run(quorvex_run(answers("in.bin", kKey, "disk/out.bin")));
  EXPECT_EQ(outcome.out, completed("in.bin", stars(kKey), "disk/out.bin"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(read_all(disk_ + "/out.bin") == scrambled(input, kKey));
}

// No room for one more file: the create fault says ENOSPC and nothing is left behind.
TEST_F(FullDisk, NoRoomForTheOutputIsACreateFault) {
  if (!mount_disk("size=64k,nr_inodes=1")) return;
  put("in.bin", pseudo_random(1000, 6));
  const Outcome outcome = run(quorvex_run(answers("in.bin", kKey, "disk/out.bin")));
  EXPECT_EQ(outcome.out, dialogue("in.bin", stars(kKey), "disk/out.bin") + "\n" +
                             std::string(kWorking) + "\n" + fault_line("create fault: ", ENOSPC) +
                             "\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(fs::is_empty(disk_));
}

// The key's bytes, in hexadecimal, for the fault-injection library's search of memory.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    text += kDigits[static_cast<unsigned char>(c) >> 4];
    text += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return text;
}

// A key of `length` printable characters ('!' to '~', no blank), the same for every run: none
// of its runs of eight bytes is likely to be found in the program's memory by chance.
std::string printable_key(std::size_t length) {
  std::string key;
  std::uint32_t state = 0x9E3779B9u ^ static_cast<std::uint32_t>(length);
  for (std::size_t i = 0; i < length; ++i) {
    state = state * 1664525u + 1013904223u;
    key += static_cast<char>('!' + (state >> 24) % 94);
  }
  return key;
}

// Once the copy is done the key is wiped from every buffer that held it: when the program
// exits, its memory (heap, stacks, data) holds no eight bytes of the key in a row anywhere, so
// that no later dump of the process can give it away. Keys short enough for a string's inline
// storage, and long enough to fill the registers and buffers that the system's string functions
// move them through; answers from a pipe, and keys from a terminal in plain and in terminal
// mode; under the loader's lazy binding (LD_BIND_NOW unset, so that only the program's own link
// flags bind at once) and under immediate binding.
class KeyInMemory : public BinaryTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(KeyInMemory, IsWipedOnceTheCopyIsDone) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer's shadow memory is too large to search";
  const std::string input = pseudo_random(300 * 1024, 2);
  put("in.bin", input);
  const std::string key = printable_key(GetParam());
  for (const char* how : {"pipe", "TERM=dumb", "TERM=xterm"}) {
    for (const bool bind_now : {false, true}) {
      SCOPED_TRACE(std::string(how) + (bind_now ? ", LD_BIND_NOW=1" : ", LD_BIND_NOW unset"));
      fs::remove(path("out.bin"));
      fs::remove(path("fired.log"));
      Spawn spawn = quorvex_run(answers("in.bin", key, "out.bin"));
      inject(spawn, "none", "");
      spawn.env.push_back("FAULTINJECT_SECRET=" + hex(key));
      if (bind_now) {
        spawn.env.emplace_back("LD_BIND_NOW=1");
      } else {
        spawn.unset.emplace_back("LD_BIND_NOW");
      }
      int status = 0;
      if (std::string_view(how) == "pipe") {
        status = run(spawn).status;
      } else {
        std::vector<std::string> env = spawn.env;
        env.emplace_back(how);
        status = run_in_terminal({.argv = {quorvex_binary()},
                                  .folder = dir_.string(),
                                  .keys = "in.bin\r" + key + "\rout.bin\r",
                                  .env = env,
                                  .unset = bind_now ? std::vector<std::string>{}
                                                    : std::vector<std::string>{"LD_BIND_NOW"}})
                     .status;
      }
      ASSERT_EQ(status, 0);
      EXPECT_TRUE(read_all(path("out.bin")) == scrambled(input, key));
      EXPECT_EQ(read_all(path("fired.log")), "secret: found 0\n");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, KeyInMemory, ::testing::Values(5, 32, 64, 200),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return "Characters" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace quorvex::testing
