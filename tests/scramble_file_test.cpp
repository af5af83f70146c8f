// scramble_file on real files in a fresh temporary folder per test, by both of its paths: the
// two workers, and the copy in the calling thread that an input whose size says nothing (a file
// of /proc) takes. Faults are made real where the system can produce them; the seam injects
// only what it cannot (a write without progress, a failing close, a read failing in mid-file).
#include "main/scramble_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cipher/scramble.h"
#include "console/model/line_format.h"
#include "emulator.h"
#include "fixtures.h"
#include "forwarding_files.h"
#include "main/chunk_copy.h"
#include "main/posix_files.h"
#include "temp_folder.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

using testing::ForwardingFiles;
using testing::pseudo_random;
using testing::read_all;
using testing::RecordingConsole;
using testing::write_all;

// The scrambled form, block by block: each block is read into the start of one reused buffer of
// spaces, the whole buffer is scrambled, and as many bytes as were read are kept.
std::string expected_form(std::string_view input, std::string_view key) {
  std::string buffer(kBlockSize, ' ');
  std::string result;
  for (std::size_t start = 0; start < input.size(); start += kBlockSize) {
    const std::string_view block = input.substr(start, kBlockSize);
    std::copy(block.begin(), block.end(), buffer.begin());
    result += scramble(buffer, key).substr(0, block.size());
  }
  return result;
}

std::string fault_line(std::string_view text, int code) {
  return format_values({text, static_cast<long long>(code)});
}

// The number of open descriptors, to see that every path closes what it opened.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

class ScrambleFileTest : public testing::TempFolderTest {
 protected:
  std::string path(std::string_view name) const { return (dir_ / name).string(); }
};

constexpr std::string_view kKey = "k3y with spaces ";

TEST(FaultLine, LayoutOfTheFaultLines) {
  EXPECT_EQ(fault_line("write fault: ", 6), "write fault:" + std::string(11, ' ') + "6");
  EXPECT_EQ(fault_line("write fault: ", 6).size(), 24u);
  EXPECT_EQ(fault_line("write fault: ", 27), "write fault:" + std::string(10, ' ') + "27");
}

TEST_F(ScrambleFileTest, OneByteKeyCopies) {
  const std::string input = pseudo_random(1300, 7);
  write_all(path("in"), input);
  RecordingConsole console;
  PosixFiles files;
  ASSERT_TRUE(scramble_file(console, files, path("in"), path("out"), "x"));
  EXPECT_TRUE(read_all(path("out")) == input);
}

TEST_F(ScrambleFileTest, NamesWithTrailingSpaces) {
  const std::string input = pseudo_random(600, 3);
  write_all(path("in.txt"), input);
  RecordingConsole console;
  PosixFiles files;
  ASSERT_TRUE(scramble_file(console, files, path("in.txt") + "  ", path("out.txt") + "   ", kKey));
  EXPECT_TRUE(read_all(path("out.txt")) == expected_form(input, kKey));
  EXPECT_FALSE(fs::exists(path("out.txt   ")));
}

// The two paths of the copy: the workers for an input of known size, the calling thread for one
// whose size says nothing.
enum class Path { kWorkers, kOneThread };
constexpr Path kPaths[] = {Path::kWorkers, Path::kOneThread};

std::string name(Path path) {
  return path == Path::kWorkers ? "two workers" : "one thread";
}

// The system's services, with faults injected on request. With the size hidden, as a file of
// /proc has it, the copy runs in the calling thread. Every other call goes to the system.
class SeamFiles final : public ForwardingFiles {
 public:
  explicit SeamFiles(Path path = Path::kWorkers) : hide_size_(path == Path::kOneThread) {}

  int read_code = 0;  // the first read gets read_gets bytes, then fails with it
  std::size_t read_gets = 0;
  bool stall_write = false;      // the first write stores write_stores bytes, then no more
  std::size_t write_stores = 0;  // and reports no failure
  int close_output_code = 0;     // when set, the output's close fails with it (after closing)
  int grow_before_read = -1;     // read before which grow_bytes are appended to grow_path
  std::string grow_path;
  std::string grow_bytes;

  Opened create(std::string_view name, unsigned permissions) override {
    const Opened created = ForwardingFiles::create(name, permissions);
    output_ = created.handle;
    return created;
  }
  Transfer read_at(Handle handle, std::span<char> buffer, std::uint64_t offset) const override {
    const int read = reads_++;
    if (read == grow_before_read) {
      std::ofstream(grow_path, std::ios::binary | std::ios::app) << grow_bytes;
    }
    if (read == 0 && read_code != 0) {
      return {ForwardingFiles::read_at(handle, buffer.first(read_gets), offset).count, read_code};
    }
    return ForwardingFiles::read_at(handle, buffer, offset);
  }
  Transfer write_at(Handle handle, std::span<const char> data,
                    std::uint64_t offset) const override {
    if (writes_++ == 0 && stall_write) {
      return {ForwardingFiles::write_at(handle, data.first(write_stores), offset).count, 0};
    }
    return ForwardingFiles::write_at(handle, data, offset);
  }
  int close(Handle handle) override {
    const int closed = ForwardingFiles::close(handle);
    return handle == output_ && close_output_code != 0 ? close_output_code : closed;
  }
  std::optional<std::uint64_t> size(Handle handle) const override {
    return hide_size_ ? std::nullopt : ForwardingFiles::size(handle);
  }

 private:
  bool hide_size_;
  Handle output_ = kNoHandle;
  mutable std::atomic<int> reads_{0};
  mutable std::atomic<int> writes_{0};
};

// Both paths give the scrambled form, each byte in step with its offset, for files that end
// inside a block, on a block's end and on either side of a chunk's end, and the copy of the copy
// is the input again; both close what they opened and write nothing to the console.
TEST_F(ScrambleFileTest, BothPathsGiveTheScrambledFormAcrossBlockAndChunkEnds) {
  const std::size_t sizes[] = {0,
                               1,
                               100,
                               511,
                               512,
                               700,
                               kChunkSize - 1,
                               kChunkSize,
                               kChunkSize + 1,
                               1024,
                               3 * kChunkSize + 5,
                               3 * 1024 * 1024 + 123};
  for (const Path way : kPaths) {
    for (const std::size_t size : sizes) {
      SCOPED_TRACE(name(way) + ", size " + std::to_string(size));
      const std::string input = pseudo_random(size, static_cast<std::uint32_t>(size) + 3);
      const std::string tag = std::to_string(static_cast<int>(way)) + "-" + std::to_string(size);
      write_all(path("in" + tag), input);
      RecordingConsole console;
      SeamFiles files(way);
      const std::size_t descriptors = open_descriptors();
      ASSERT_TRUE(scramble_file(console, files, path("in" + tag), path("out" + tag), kKey));
      EXPECT_EQ(open_descriptors(), descriptors);
      EXPECT_TRUE(read_all(path("out" + tag)) == expected_form(input, kKey));
      ASSERT_TRUE(scramble_file(console, files, path("out" + tag), path("back" + tag), kKey));
      EXPECT_TRUE(read_all(path("back" + tag)) == input);
      EXPECT_TRUE(console.lines.empty());
    }
  }
}

// Files of /proc have the size 0, which says nothing of what they hold: they are read to their
// end all the same, and scrambled block by block as a file of that content is.
TEST_F(ScrambleFileTest, AFileOfProcIsCopiedToItsEnd) {
  for (const char* proc : {"/proc/self/environ", "/proc/version", "/proc/self/cmdline"}) {
    SCOPED_TRACE(proc);
    const std::string content = read_all(proc);
    ASSERT_FALSE(content.empty());
    const std::string out = path("out" + std::to_string(std::hash<std::string>()(proc)));
    RecordingConsole console;
    PosixFiles files;
    ASSERT_TRUE(scramble_file(console, files, proc, out, kKey));
    EXPECT_TRUE(read_all(out) == expected_form(content, kKey));
    EXPECT_TRUE(console.lines.empty());
  }
}

// An input that grows after the copy met its end in the middle of a block: the bytes appended go
// on in step with their offsets, so the output is the scrambled form of the grown file and
// unscrambles to it.
TEST_F(ScrambleFileTest, AnInputThatGrowsAfterAShortBlockStaysInStep) {
  const std::string input = pseudo_random(700, 17);
  const std::string appended = pseudo_random(1000, 18);
  for (const Path way : kPaths) {
    SCOPED_TRACE(name(way));
    const std::string in = path("in" + name(way));
    const std::string out = path("out" + name(way));
    write_all(in, input);
    SeamFiles files(way);
    files.grow_before_read = 1;  // after the read that met the end
    files.grow_path = in;
    files.grow_bytes = appended;
    RecordingConsole console;
    ASSERT_TRUE(scramble_file(console, files, in, out, kKey));
    EXPECT_TRUE(read_all(out) == expected_form(input + appended, kKey));
    PosixFiles plain;
    ASSERT_TRUE(scramble_file(console, plain, out, out + ".back", kKey));
    EXPECT_TRUE(read_all(out + ".back") == input + appended);
  }
}

// A file size limit met in mid-copy: the write fault with EFBIG, the output the start of the
// scrambled form up to the limit, by both paths.
TEST_F(ScrambleFileTest, FileSizeLimitIsAWriteFault) {
  const std::string input = pseudo_random(4096, 5);
  write_all(path("in"), input);
  for (const Path way : kPaths) {
    SCOPED_TRACE(name(way));
    const std::string out = path("out" + name(way));
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(channel[0]);
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{1000, 1000};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
      RecordingConsole console;
      SeamFiles files(way);
      const bool done = scramble_file(console, files, path("in"), out, kKey);
      std::string report;
      for (const std::string& line : console.lines) report += line + "\n";
      if (::write(channel[1], report.data(), report.size()) !=
          static_cast<ssize_t>(report.size())) {
        ::_exit(101);
      }
      ::_exit(done ? 1 : 0);
    }
    ::close(channel[1]);
    std::string report;
    char chunk[256];
    for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) > 0;) {
      report.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the copy reported success";
    EXPECT_EQ(report, "write fault:" + std::string(10, ' ') + "27\n");
    EXPECT_TRUE(read_all(out) == expected_form(input, kKey).substr(0, 1000));
  }
  EXPECT_TRUE(read_all(path("in")) == input);
}

struct OpenFaultCase {
  const char* input;
  int code;
};

TEST_F(ScrambleFileTest, InputThatCannotBeOpenedCreatesNothing) {
  write_all(path("present.txt"), "x");
  const OpenFaultCase cases[] = {{"missing.txt", ENOENT}, {"pres*", ENOENT}, {"", ENOENT}};
  for (const OpenFaultCase& c : cases) {
    SCOPED_TRACE(c.input);
    RecordingConsole console;
    PosixFiles files;
    const std::string input = *c.input ? path(c.input) : std::string();
    const std::size_t descriptors = open_descriptors();
    EXPECT_FALSE(scramble_file(console, files, input, path("out"), kKey));
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(console.lines, std::vector<std::string>{fault_line("open fault: ", c.code)});
    EXPECT_FALSE(fs::exists(path("out")));
  }
  RecordingConsole console;
  PosixFiles files;
  EXPECT_FALSE(scramble_file(console, files, path("missing.txt"), path("out"), kKey));
  EXPECT_EQ(console.lines, std::vector<std::string>{"open fault:" + std::string(11, ' ') + "2"});
}

struct CreateFaultCase {
  const char* output;  // under the test folder; "" for the empty name
  int code;
};

TEST_F(ScrambleFileTest, OutputThatCannotBeCreated) {
  const std::string input = pseudo_random(2000, 9);
  write_all(path("in"), input);
  write_all(path(".out"), "hidden content");
  write_all(path("late.txt"), "made after the check");
  fs::create_directory(path("folder"));
  const CreateFaultCase cases[] = {
      {"nofolder/out", ENOENT}, {"", ENOENT},         {"   ", ENOENT},
      {".out", EEXIST},         {"late.txt", EEXIST}, {"folder", EEXIST},
  };
  for (const CreateFaultCase& c : cases) {
    SCOPED_TRACE(c.output);
    RecordingConsole console;
    PosixFiles files;
    const std::string output = *c.output && c.output[0] != ' ' ? path(c.output) : c.output;
    const std::size_t descriptors = open_descriptors();
    EXPECT_FALSE(scramble_file(console, files, path("in"), output, kKey));
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(console.lines, std::vector<std::string>{fault_line("create fault: ", c.code)});
  }
  EXPECT_FALSE(fs::exists(path("nofolder")));
  EXPECT_EQ(read_all(path(".out")), "hidden content");
  EXPECT_EQ(read_all(path("late.txt")), "made after the check");
  EXPECT_TRUE(read_all(path("in")) == input);

  RecordingConsole console;
  SeamFiles files(Path::kOneThread);
  const std::size_t descriptors = open_descriptors();
  EXPECT_FALSE(scramble_file(console, files, path("in"), path(".out"), kKey));
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_EQ(console.lines, std::vector<std::string>{"create fault:" + std::string(10, ' ') + "17"});
}

TEST_F(ScrambleFileTest, DirectoryAsInputIsAnOpenFaultAndCreatesNoOutput) {
  fs::create_directory(path("d"));
  RecordingConsole console;
  PosixFiles files;
  const std::size_t descriptors = open_descriptors();
  EXPECT_FALSE(scramble_file(console, files, path("d"), path("out"), kKey));
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_EQ(console.lines, std::vector<std::string>{fault_line("open fault: ", EISDIR)});
  EXPECT_FALSE(fs::exists(path("out")));
}

struct SeamCase {
  const char* what;
  int read_code;
  std::size_t read_gets;
  bool stall_write;
  std::size_t write_stores;
  int close_output_code;
  std::vector<std::string> lines;
  std::size_t kept;  // bytes of the scrambled form left in the output
};

// Faults the system cannot be made to give here, by both paths: the fault line, and the output
// an exact prefix of the scrambled form; every handle closed.
TEST_F(ScrambleFileTest, InjectedFaults) {
  const std::string input = pseudo_random(1500, 13);
  write_all(path("in"), input);
  const std::string expected = expected_form(input, kKey);
  const std::vector<SeamCase> cases = {
      {"write without progress",
       0,
       0,
       true,
       512,
       0,
       {"write fault:" + std::string(11, ' ') + "0"},
       512},
      {"close of the output fails", 0, 0, false, 0, EIO, {fault_line("write fault: ", EIO)}, 1500},
      {"read fails in mid-file", EIO, 1024, false, 0, 0, {fault_line("read fault: ", EIO)}, 1024},
      {"first fault only", 0, 0, true, 0, ENOSPC, {fault_line("write fault: ", 0)}, 0},
  };
  int run = 0;
  for (const Path way : kPaths) {
    for (const SeamCase& c : cases) {
      SCOPED_TRACE(name(way) + ", " + c.what);
      const std::string out = path("out" + std::to_string(run++));
      RecordingConsole console;
      SeamFiles files(way);
      files.read_code = c.read_code;
      files.read_gets = c.read_gets;
      files.stall_write = c.stall_write;
      files.write_stores = c.write_stores;
      files.close_output_code = c.close_output_code;
      const std::size_t descriptors = open_descriptors();
      EXPECT_FALSE(scramble_file(console, files, path("in"), out, kKey));
      EXPECT_EQ(open_descriptors(), descriptors);
      EXPECT_EQ(console.lines, c.lines);
      EXPECT_TRUE(read_all(out) == expected.substr(0, c.kept));
    }
  }
}

// An output that lost its name during the copy is no success: a write fault with ENOENT, by
// both paths, and for each way the name can go.
TEST_F(ScrambleFileTest, AnOutputThatLostItsNameIsAWriteFault) {
  const std::string input = pseudo_random(3000, 23);
  const struct {
    const char* what;
    void (*change)(const fs::path& output);
  } cases[] = {
      {"removed", [](const fs::path& output) { fs::remove(output); }},
      {"folder removed", [](const fs::path& output) { fs::remove_all(output.parent_path()); }},
      {"replaced",
       [](const fs::path& output) {
         fs::rename(output, output.string() + ".moved");
         write_all(output, "another file");
       }},
  };
  int run = 0;
  for (const Path way : kPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(name(way) + ", " + c.what);
      // The input outside the output's folder, so that only the output's name goes: an input
      // whose own link went has changed, which is a fault of its own.
      const fs::path in = path(std::to_string(run) + "in");
      const fs::path folder = path(std::to_string(run++) + "d");
      fs::create_directory(folder);
      write_all(in, input);
      const fs::path output = folder / "out";
      // The seam's services, with the name changed before the input's second read: while the
      // copy runs.
      class Losing final : public ForwardingFiles {
       public:
        Losing(Path way, fs::path output, void (*change)(const fs::path&))
            : ForwardingFiles(static_cast<FileServices&>(seam_)),
              seam_(way),
              output_(std::move(output)),
              change_(change) {}
        Transfer read_at(Handle handle, std::span<char> buffer,
                         std::uint64_t offset) const override {
          if (offset > 0) std::call_once(changed_, [this] { change_(output_); });
          return ForwardingFiles::read_at(handle, buffer, offset);
        }

       private:
        SeamFiles seam_;
        fs::path output_;
        void (*change_)(const fs::path&);
        mutable std::once_flag changed_;
      } files(way, output, c.change);
      RecordingConsole console;
      EXPECT_FALSE(scramble_file(console, files, in.string(), output.string(), kKey));
      EXPECT_EQ(console.lines, std::vector<std::string>{fault_line("write fault: ", ENOENT)});
    }
  }
}

// No memory for the chunk of the copy in the calling thread: the exception comes before the
// output is created, and nothing stays open.
TEST_F(ScrambleFileTest, NoMemoryForTheOneThreadsChunkLeavesNoFileBehind) {
  QUORVEX_SKIP_UNDER_EMULATOR("RLIMIT_AS limits the emulator's own memory, not the program's");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator reserves address space of its own";
#endif
  write_all(path("in"), pseudo_random(3000, 31));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RecordingConsole console;
    SeamFiles files(Path::kOneThread);
    // The address space in use now and a little more: the opens and the key's stream fit in
    // that, a chunk of 256 KiB does not.
    rlim_t used = 0;
    {
      std::ifstream status("/proc/self/status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) used = std::stoul(line.substr(7)) * 1024;
      }
    }
    if (used == 0) ::_exit(100);
    const std::size_t descriptors = open_descriptors();
    const rlimit limit{used + 64 * 1024, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(101);
    bool thrown = false;
    // Room for a chunk that is already there stays usable under the limit: the heap of a thread
    // that an earlier case in this process moved to an arena of its own grows inside space it
    // reserved then. It is taken up first, so that the copy's own chunk finds none.
    for (int i = 0; i < 4096; ++i) {
      void* volatile kept = std::aligned_alloc(4096, kChunkSize);  // kept: the child ends soon
      if (kept == nullptr) break;
    }
    try {
      (void)scramble_file(console, files, path("in"), path("out"), kKey);
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &none);
    if (!thrown) ::_exit(102);
    if (fs::exists(path("out"))) ::_exit(103);
    ::_exit(open_descriptors() == descriptors ? 0 : 104);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "102: no exception; 103: an output; 104: a descriptor";
}

}  // namespace
}  // namespace quorvex
