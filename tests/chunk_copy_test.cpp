// The copy by two workers on real files: faults in either worker, several faults at once, an
// input that grows or shrinks while it is copied, and what a copy leaves behind (allocated
// space, threads, descriptors). Small chunks give many turns on small files.
#include "main/chunk_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "emulator.h"
#include "fixtures.h"
#include "forwarding_files.h"
#include "main/posix_files.h"
#include "main/scramble_file.h"
#include "temp_folder.h"

namespace quorvex {

void PrintTo(const CopyFault& fault, std::ostream* out) {
  *out << '"' << fault_text(fault.kind) << '"' << fault.code;
}

namespace {

namespace fs = std::filesystem;
using testing::ForwardingFiles;
using testing::pseudo_random;
using testing::read_all;
using testing::RecordingConsole;
using testing::write_all;

constexpr std::string_view kKey = "two workers";
constexpr std::size_t kChunk = 4096;

// The scrambled form: byte i XOR the key's stream at i mod 512.
std::string expected_form(std::string_view input) {
  const std::string stream = scramble(std::string(kBlockSize, '\0'), kKey);
  std::string result(input);
  for (std::size_t i = 0; i < result.size(); ++i) {
    result[i] = static_cast<char>(result[i] ^ stream[i % kBlockSize]);
  }
  return result;
}

std::size_t entries(const char* folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The process's threads once those a copy started are gone, waiting up to two seconds for them
// to fall to `before`: a joined thread can still be listed for a moment, while the rest of its
// exit runs after it woke its joiner.
std::size_t threads_after(std::size_t before) {
  for (int i = 0; i < 200 && entries("/proc/self/task") > before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return entries("/proc/self/task");
}

// The bytes allocated to a file, and its size rounded up to the file system's block.
struct Allocation {
  std::uint64_t allocated;
  std::uint64_t rounded_size;
};
Allocation allocation(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  const auto block = static_cast<std::uint64_t>(info.st_blksize);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  return {static_cast<std::uint64_t>(info.st_blocks) * 512, (size + block - 1) / block * block};
}

// What the services do at one chunk: fail a read or a write after `stored` bytes of it, with
// `code`, and perhaps first wait, so that a later chunk's fault happens earlier in time.
struct ChunkFault {
  std::uint64_t chunk;
  bool write;
  int code;
  std::size_t stored;
  std::chrono::milliseconds delay{0};
};

// The system's services with faults injected into the positional calls at given chunks, and a
// log of the offsets written; every other call goes to the system.
class FaultyChunks final : public ForwardingFiles {
 public:
  std::vector<ChunkFault> faults;
  // When set, this many bytes are appended to the input before its first positional read.
  std::size_t grow_by = 0;
  std::string input_path;

  Transfer read_at(Handle handle, std::span<char> buffer, std::uint64_t offset) const override {
    if (grow_by > 0) {
      std::call_once(grown_, [this] {
        std::ofstream(input_path, std::ios::binary | std::ios::app) << std::string(grow_by, 'G');
      });
    }
    if (const ChunkFault* fault = find(offset, false)) {
      std::this_thread::sleep_for(fault->delay);
      const Transfer got = ForwardingFiles::read_at(handle, buffer.first(fault->stored), offset);
      return {got.count, fault->code};
    }
    return ForwardingFiles::read_at(handle, buffer, offset);
  }
  Transfer write_at(Handle handle, std::span<const char> data,
                    std::uint64_t offset) const override {
    {
      const std::lock_guard lock(log_mutex_);
      written_at.push_back(offset);
    }
    if (const ChunkFault* fault = find(offset, true)) {
      std::this_thread::sleep_for(fault->delay);
      const Transfer put = ForwardingFiles::write_at(handle, data.first(fault->stored), offset);
      return {put.count, fault->code};
    }
    return ForwardingFiles::write_at(handle, data, offset);
  }

  mutable std::vector<std::uint64_t> written_at;

 private:
  const ChunkFault* find(std::uint64_t offset, bool write) const {
    for (const ChunkFault& fault : faults) {
      if (fault.chunk * kChunk == offset && fault.write == write) return &fault;
    }
    return nullptr;
  }

  mutable std::mutex log_mutex_;
  mutable std::once_flag grown_;
};

class ChunkCopyTest : public testing::TempFolderTest {
 protected:
  // A sanitizer's runtime starts a thread of its own with the first thread of the program; one
  // thread started here leaves it out of the counts.
  void SetUp() override {
    TempFolderTest::SetUp();
    std::thread([] {}).join();
  }

  std::string at(std::string_view name) const { return path(name).string(); }

  // Copies `in` to `out` through ChunkCopy with small chunks; returns the first fault.
  std::optional<CopyFault> copy(FileServices& files, const std::string& in,
                                const std::string& out) {
    RecordingConsole console;
    ProgressMeter meter(console, std::nullopt);
    const Handle input = files.open_read(in).handle;
    EXPECT_NE(input, kNoHandle);
    const Keystream stream(kKey, kBlockSize);
    std::optional<CopyFault> fault;
    {
      ChunkCopy chunks(files, input, *files.size(input), stream, kChunk);
      const Handle output = files.create(out, 0600).handle;
      EXPECT_NE(output, kNoHandle);
      fault = chunks.run(output, meter);
      EXPECT_EQ(files.close(output), 0);
    }
    EXPECT_EQ(files.close(input), 0);
    return fault;
  }
};

// Ten full chunks and a short one: chunks 0, 2, 4 ... are the first worker's, 1, 3, 5 ... the
// second's.
constexpr std::size_t kInputSize = 10 * kChunk + 300;

struct FaultCase {
  const char* what;
  std::vector<ChunkFault> faults;
  std::optional<CopyFault> reported;
  std::size_t kept;  // bytes of the scrambled form in the output
};

// The first fault in file order is reported with its code, whichever worker met it and
// whenever it happened; the output is exactly the scrambled input up to it, nothing after the
// failing chunk was written, no space stays allocated past the output's end, and the input is
// as it was. This is the table of the workers' faults; the real binary's test keeps a completed
// run and one fault, to show the same copy is what the program runs.
TEST_F(ChunkCopyTest, TheFirstFaultInFileOrderLeavesAnExactPrefix) {
  using namespace std::chrono_literals;
  const std::vector<FaultCase> cases = {
      {"none", {}, std::nullopt, kInputSize},
      {"write, first worker",
       {{4, true, ENOSPC, 1000}},
       CopyFault{FaultKind::kWrite, ENOSPC},
       4 * kChunk + 1000},
      {"write, second worker", {{7, true, EIO, 0}}, CopyFault{FaultKind::kWrite, EIO}, 7 * kChunk},
      {"write storing nothing, no code",
       {{1, true, 0, 0}},
       CopyFault{FaultKind::kWrite, 0},
       kChunk},
      {"write of the first chunk",
       {{0, true, EFBIG, 512}},
       CopyFault{FaultKind::kWrite, EFBIG},
       512},
      {"write of the short last chunk",
       {{10, true, EIO, 100}},
       CopyFault{FaultKind::kWrite, EIO},
       10 * kChunk + 100},
      {"read of the first chunk", {{0, false, EIO, 0}}, CopyFault{FaultKind::kRead, EIO}, 0},
      {"read, first worker",
       {{2, false, EIO, 700}},
       CopyFault{FaultKind::kRead, EIO},
       2 * kChunk + 700},
      {"read, second worker", {{5, false, EIO, 0}}, CopyFault{FaultKind::kRead, EIO}, 5 * kChunk},
      {"a later fault first in time",
       {{3, true, EIO, 10, 30ms}, {4, false, EBADF, 0}},
       CopyFault{FaultKind::kWrite, EIO},
       3 * kChunk + 10},
      {"both workers' reads fail",
       {{6, false, EIO, 0}, {5, false, ENXIO, 0}},
       CopyFault{FaultKind::kRead, ENXIO},
       5 * kChunk},
  };
  const std::string input = pseudo_random(kInputSize, 21);
  write_all(at("in"), input);
  const std::string expected = expected_form(input);
  int run = 0;
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = at("out" + std::to_string(run++));
    const std::size_t threads = entries("/proc/self/task");
    const std::size_t descriptors = entries("/proc/self/fd");
    FaultyChunks files;
    files.faults = c.faults;
    EXPECT_EQ(copy(files, at("in"), out), c.reported);
    // qemu-user starts a thread of its own beside the program's first.
    if (!testing::kEmulated) {
      EXPECT_EQ(threads_after(threads), threads);
    }
    EXPECT_EQ(entries("/proc/self/fd"), descriptors);
    const std::string output = read_all(out);
    EXPECT_EQ(output.size(), c.kept);
    EXPECT_TRUE(output == expected.substr(0, c.kept));
    for (const std::uint64_t offset : files.written_at) EXPECT_LE(offset, c.kept);
    const Allocation space = allocation(out);
    EXPECT_EQ(space.allocated, space.rounded_size);
  }
  EXPECT_TRUE(read_all(at("in")) == input);
}

// An input that grows while it is copied is copied whole, the bytes appended in step with their
// offsets; one that shrank is a fault, the output what was read of it.
TEST_F(ChunkCopyTest, AGrowingInputIsCopiedWholeAShrunkOneIsAFault) {
  const std::string input = pseudo_random(3 * kChunk + 700, 5);
  write_all(at("in"), input);
  FaultyChunks growing;
  growing.grow_by = 5000;
  growing.input_path = at("in");
  EXPECT_EQ(copy(growing, at("in"), at("out")), std::nullopt);
  EXPECT_TRUE(read_all(at("out")) == expected_form(input + std::string(5000, 'G')));

  // The chunk at 2 * kChunk comes back short, as after a truncation.
  FaultyChunks shrunk;
  shrunk.faults = {{2, false, 0, 1000}};
  EXPECT_EQ(copy(shrunk, at("in"), at("out2")), kInputChanged);
  EXPECT_TRUE(read_all(at("out2")) == expected_form(input.substr(0, 2 * kChunk + 1000)));
}

// Whether an input changed other than by growing, from its stamps at the start and the end and
// the bytes copied.
TEST(InputChanged, OnlyGrowthMovesTheTimes) {
  struct Case {
    const char* what;
    FileStamp start;
    FileStamp now;
    std::uint64_t copied;
    bool changed;
  };
  const Case cases[] = {
      {"as it was", {1000, 1, 1}, {1000, 1, 1}, 1000, false},
      {"grew, its times moved", {1000, 1, 1}, {1500, 2, 2}, 1500, false},
      {"shrank below the bytes copied", {1000, 1, 1}, {500, 2, 2}, 1000, true},
      {"grew, then shrank below the bytes copied", {1000, 1, 1}, {1500, 2, 2}, 2000, true},
      {"written in place", {1000, 1, 1}, {1000, 2, 2}, 1000, true},
      {"its mtime set back after a change", {1000, 1, 1}, {1000, 1, 2}, 1000, true},
      {"a size of 0 that says nothing", {0, 1, 1}, {0, 1, 1}, 300, false},
      {"a size of 0 that says nothing, but changed", {0, 1, 1}, {0, 1, 2}, 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(input_changed(c.start, c.now, c.copied), c.changed);
  }
}

// The system's services, whose stamp of the input is read after `before_stamp` (run once, at
// the first stamp asked for), and may fail or say more than the file holds. Every other call
// goes to the system.
class StampedFiles final : public ForwardingFiles {
 public:
  mutable std::function<void()> before_stamp;
  std::uint64_t size_beyond = 0;
  int stamp_error = 0;
  mutable int stamps = 0;

  FileStamp stamp(Handle handle) const override {
    ++stamps;
    if (before_stamp) std::exchange(before_stamp, nullptr)();
    if (stamp_error != 0) return {.error = stamp_error};
    FileStamp stamp = ForwardingFiles::stamp(handle);
    stamp.size += size_beyond;
    return stamp;
  }
};

// The end of a copy in the calling thread is checked once, at the read of nothing, never block
// by block: a file that grew between that read and its stamp is copied on, a size that says
// more than the reads give is a fault after one more read (not an endless loop), and a stamp
// that cannot be read is a read fault with its code.
TEST_F(ChunkCopyTest, TheEndOfACopyInStepIsCheckedOnce) {
  const std::string input = pseudo_random(10 * kChunk + 300, 31);
  const std::string appended(5000, 'A');
  struct Case {
    const char* what;
    bool grow;
    std::uint64_t size_beyond;
    int stamp_error;
    std::optional<CopyFault> reported;
    std::string copied;
    int stamps;
  };
  const Case cases[] = {
      {"as it was", false, 0, 0, std::nullopt, input, 1},
      {"grown after the read of nothing", true, 0, 0, std::nullopt, input + appended, 2},
      {"a size beyond what is read", false, 4096, 0, kInputChanged, input, 2},
      {"no stamp at the end", false, 0, EIO, CopyFault{FaultKind::kRead, EIO}, input, 1},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = at("in" + std::to_string(run));
    const std::string out = at("out" + std::to_string(run++));
    write_all(in, input);
    StampedFiles files;
    const Handle input_handle = files.open_read(in).handle;
    ASSERT_NE(input_handle, kNoHandle);
    const FileStamp start = files.stamp(input_handle);
    ASSERT_EQ(start.error, 0);
    files.stamps = 0;
    if (c.grow) {
      files.before_stamp = [&] { std::ofstream(in, std::ios::binary | std::ios::app) << appended; };
    }
    files.size_beyond = c.size_beyond;
    files.stamp_error = c.stamp_error;
    const Handle output = files.create(out, 0600).handle;
    ASSERT_NE(output, kNoHandle);
    RecordingConsole console;
    ProgressMeter meter(console, std::nullopt);
    const Keystream stream(kKey, kBlockSize);
    std::string chunk(kChunk, '\0');
    EXPECT_EQ(copy_in_step(files, input_handle, output, stream, 0, chunk, meter, start),
              c.reported);
    EXPECT_EQ(files.stamps, c.stamps);
    EXPECT_EQ(files.close(output), 0);
    EXPECT_EQ(files.close(input_handle), 0);
    EXPECT_TRUE(read_all(out) == expected_form(c.copied));
  }
}

// The dialogue's copy of a regular file takes the two workers: the fault lines and codes are
// those of the copy block by block, and a failed create leaves the workers stopped.
TEST_F(ChunkCopyTest, ScrambleFileReportsTheWorkersFaults) {
  const std::string input = pseudo_random(3 * kChunkSize + 10, 8);
  write_all(at("in"), input);
  const std::size_t threads = entries("/proc/self/task");
  {
    RecordingConsole console;
    FaultyChunks files;
    files.faults = {{kChunkSize / kChunk, true, EIO, 0}};  // the chunk at 256 KiB
    EXPECT_FALSE(scramble_file(console, files, at("in"), at("out"), kKey));
    EXPECT_EQ(console.lines, std::vector<std::string>{"write fault:" + std::string(11, ' ') + "5"});
    EXPECT_TRUE(read_all(at("out")) == expected_form(input).substr(0, kChunkSize));
  }
  {
    RecordingConsole console;
    PosixFiles files;
    EXPECT_FALSE(scramble_file(console, files, at("in"), at("in"), kKey));
    EXPECT_EQ(console.lines,
              std::vector<std::string>{"create fault:" + std::string(10, ' ') + "17"});
  }
  // qemu-user starts a thread of its own beside the program's first.
  if (!testing::kEmulated) {
    EXPECT_EQ(threads_after(threads), threads);
  }
  EXPECT_TRUE(read_all(at("in")) == input);
}

// A console that cannot show a line: no memory for it.
class FailingConsole final : public Console {
 public:
  void line_output(std::initializer_list<LineValue>) override { throw std::bad_alloc(); }
  std::string prompted_input(std::string_view) override { return {}; }
  std::size_t prompted_key(std::string_view, std::span<char>) override { return 0; }
  void clear_screen() override {}
  void set_cursor(int, int) override {}
};

// A copy that an exception ends (here the fault line's, for a file size limit met in the second
// chunk) removes its output and leaves the signals' actions as it found them: the cut of the
// reserved space goes with the output's descriptor.
TEST_F(ChunkCopyTest, ACopyEndedByAnExceptionLeavesNoOutputAndNoSignalActionBehind) {
  write_all(at("in"), pseudo_random(3 * kChunkSize, 4));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kChunkSize + 1000, kChunkSize + 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
    FailingConsole console;
    PosixFiles files;
    try {
      scramble_file(console, files, at("in"), at("out"), kKey);
      ::_exit(101);
    } catch (const std::bad_alloc&) {
    }
    struct sigaction action {};
    if (::sigaction(SIGTERM, nullptr, &action) != 0) ::_exit(102);
    if ((action.sa_flags & SA_SIGINFO) != 0 || action.sa_handler != SIG_DFL) ::_exit(103);
    ::_exit(fs::exists(at("out")) ? 104 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "101: no exception; 103: SIGTERM still cuts; 104: output";
}

}  // namespace
}  // namespace quorvex