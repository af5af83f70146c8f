// The file transform on real files in a fresh temporary folder per test. Faults are made real
// where the system can produce them; the seam injects only what it cannot (a write without
// progress, a failing close, a read failing in mid-file).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cipher/scramble.h"
#include "console/model/line_format.h"
#include "fixtures.h"
#include "main/buffered_files.h"
#include "main/posix_files.h"
#include "main/scramble_file.h"
#include "temp_folder.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

using testing::pseudo_random;
using testing::read_all;
using testing::RecordingConsole;
using testing::write_all;

// The scrambled form, block by block: each block is read into the start of one reused buffer of
// spaces, the whole buffer is scrambled, and as many bytes as were read are kept.
std::string expected_form(std::string_view input, std::string_view key) {
  // Filled with spaces once and never refilled, so a short first block is followed by spaces and a
  // later short block by what the block before it left.
  std::string buffer(kBlockSize, ' ');
  std::string result;
  for (std::size_t start = 0; start < input.size(); start += kBlockSize) {
    const std::string_view block = input.substr(start, kBlockSize);
    // Overwrites only the first block.size() characters. For 700 bytes the second block has 188,
    // so characters 188 to 511 still hold those of the first.
    std::copy(block.begin(), block.end(), buffer.begin());
    result += scramble(buffer, key).substr(0, block.size());
  }
  return result;
}

// Uses the formatter itself to build the expected line, so a comparison with it checks only the
// text and the code. The column layout is pinned by the literals in the FaultLine test.
std::string fault_line(std::string_view text, int code) {
  return format_values({text, static_cast<long long>(code)});
}

// The number of open descriptors, to see that every path closes what it opened.
std::size_t open_descriptors() {
  // The iterator holds a descriptor of its own on the folder it lists, so the count is one too
  // high each time. Only a comparison of two counts means anything.
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Hides the base fixture's path() with one that returns a string, so that tests can append blanks
// or a suffix to a name.
class TransformTest : public testing::TempFolderTest {
 protected:
  std::string path(std::string_view name) const { return (dir_ / name).string(); }
};

// Has spaces inside and one at the end. The tests give the same 16 characters to scramble_file and
// to expected_form, so trimming the key in one of them alone could show up as a difference.
constexpr std::string_view kKey = "k3y with spaces ";

TEST(FaultLine, LayoutOfTheFaultLines) {
  // The text with its blank takes 13 characters and the number is right-aligned in 11, 24 in all:
  // one digit follows 11 spaces after the colon, two digits follow 10.
  EXPECT_EQ(fault_line("write fault: ", 6), "write fault:" + std::string(11, ' ') + "6");
  EXPECT_EQ(fault_line("write fault: ", 6).size(), 24u);
  EXPECT_EQ(fault_line("write fault: ", 27), "write fault:" + std::string(10, ' ') + "27");
}

TEST_F(TransformTest, ScramblesBlockByBlockAndRoundTrips) {
  // Covers no data at all, both sides of the 512-byte block edge, whole multiples, and 6144 full
  // blocks followed by 123 bytes.
  const std::size_t sizes[] = {0, 1, 100, 511, 512, 513, 700, 1024, 3 * 1024 * 1024 + 123};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string input = pseudo_random(size, static_cast<std::uint32_t>(size) + 1);
    const std::string in = path("in-" + std::to_string(size));
    const std::string out = path("out-" + std::to_string(size));
    const std::string back = path("back-" + std::to_string(size));
    write_all(in, input);

    RecordingConsole console;
    PosixFiles files;
    const std::size_t descriptors = open_descriptors();
    ASSERT_TRUE(scramble_file(console, files, in, out, kKey));
    EXPECT_EQ(open_descriptors(), descriptors);
    const std::string scrambled = read_all(out);
    EXPECT_EQ(scrambled.size(), size);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(scrambled == expected_form(input, kKey));

    // There is no separate way back: the same call with the same key must restore the input.
    ASSERT_TRUE(scramble_file(console, files, out, back, kKey));
    EXPECT_TRUE(read_all(back) == input);
    EXPECT_TRUE(read_all(in) == input);
    EXPECT_TRUE(console.lines.empty());
  }
}

TEST_F(TransformTest, OneByteKeyCopies) {
  // 1300 bytes make two full blocks and a rest of 276, so the plain copy is checked for whole and
  // short blocks alike.
  const std::string input = pseudo_random(1300, 7);
  write_all(path("in"), input);
  RecordingConsole console;
  PosixFiles files;
  ASSERT_TRUE(scramble_file(console, files, path("in"), path("out"), "x"));
  EXPECT_TRUE(read_all(path("out")) == input);
}

TEST_F(TransformTest, NamesWithTrailingSpaces) {
  const std::string input = pseudo_random(600, 3);
  write_all(path("in.txt"), input);
  RecordingConsole console;
  PosixFiles files;
  // The input exists only under the name without blanks, so the call can succeed only if the
  // trailing blanks are dropped before the file is opened.
  ASSERT_TRUE(scramble_file(console, files, path("in.txt") + "  ", path("out.txt") + "   ", kKey));
  EXPECT_TRUE(read_all(path("out.txt")) == expected_form(input, kKey));
  EXPECT_FALSE(fs::exists(path("out.txt   ")));
}

// The file services, logging every call, with faults injected on request.
class SeamFiles final : public FileServices {
 public:
  // Passes count from 0 over the life of the object, so -1 never matches and leaves the fault off.
  // A test that wants fresh counts needs a new SeamFiles.
  int fail_read_at = -1;  // pass whose read fails with read_code
  int read_code = EIO;
  int stall_write_at = -1;    // pass whose write stores nothing and reports no failure
  int close_output_code = 0;  // when set, the output's close fails with it (after closing)
  int grow_before_read = -1;  // read before which grow_bytes are appended to grow_path
  std::string grow_path;
  std::string grow_bytes;

  std::vector<std::string> log;
  std::vector<std::string> buffers;  // the whole buffer after each read

  Handle open_read(std::string_view name) override {
    injected_ = -1;
    input_ = real_.open_read(name);
    log.push_back("open");
    return input_;
  }
  Handle create(std::string_view name, unsigned permissions) override {
    injected_ = -1;
    output_ = real_.create(name, permissions);
    log.push_back("create");
    return output_;
  }
  std::size_t read(Handle handle, std::span<char> buffer) override {
    injected_ = -1;
    std::size_t count = 0;
    if (reads_ == grow_before_read) {
      // The temporary stream is flushed and closed at the end of this statement, so the appended
      // bytes are in the file before the read below.
      std::ofstream(grow_path, std::ios::binary | std::ios::app) << grow_bytes;
    }
    // The counter advances only here, after the growth check, so both settings refer to the same
    // read. An injected failure leaves the buffer alone and returns 0, just as the end of the file
    // does; only last_error() tells them apart.
    if (reads_++ == fail_read_at) {
      injected_ = read_code;
    } else {
      count = real_.read(handle, buffer);
    }
    log.push_back("read " + std::to_string(count));
    buffers.emplace_back(buffer.data(), buffer.size());
    return count;
  }
  std::size_t write(Handle handle, std::span<const char> data) override {
    injected_ = -1;
    std::size_t count = 0;
    // Nothing reaches the real file, and the injected code is 0: a write that stored nothing
    // although no error is reported.
    if (writes_++ == stall_write_at) {
      injected_ = 0;
    } else {
      count = real_.write(handle, data);
    }
    log.push_back("write " + std::to_string(count));
    return count;
  }
  bool close(Handle handle) override {
    injected_ = -1;
    // The real close comes first even when a failure is to be reported, so an injected fault leaks
    // no descriptor and the output can be read back afterwards.
    const bool closed = real_.close(handle);
    const bool output = handle == output_;
    log.push_back(output ? "close output" : handle == input_ ? "close input" : "close other");
    if (output && close_output_code != 0) {
      injected_ = close_output_code;
      return false;
    }
    return closed;
  }
  int last_error() const override { return injected_ >= 0 ? injected_ : real_.last_error(); }

 private:
  PosixFiles real_;
  // Negative means that nothing was injected and last_error() asks the real services. Zero cannot
  // serve for that, since a stalled write injects it as its code. Each call that can set it resets
  // it first, so a fault never outlives the call it belongs to.
  int injected_ = -1;
  Handle input_ = kNoHandle;
  Handle output_ = kNoHandle;
  int reads_ = 0;
  int writes_ = 0;
};

// One read, one write per pass; a short read does not end the loop, a read of 0 does; the
// buffer's tail keeps the earlier block (or the first spaces) and never reaches the file.
TEST_F(TransformTest, PassesAndTheReusedBuffer) {
  const std::string input = pseudo_random(700, 11);
  write_all(path("in"), input);
  RecordingConsole console;
  SeamFiles files;
  ASSERT_TRUE(scramble_file(console, files, path("in"), path("out"), kKey));
  // 700 bytes are 512 and 188. The pass that meets the end still writes its empty block, and a
  // write of 0 bytes for 0 bytes is no fault, unlike the stalled write in InjectedFaults.
  EXPECT_EQ(files.log, (std::vector<std::string>{"open", "create", "read 512", "write 512",
                                                 "read 188", "write 188", "read 0", "write 0",
                                                 "close input", "close output"}));
  ASSERT_EQ(files.buffers.size(), 3u);
  EXPECT_TRUE(files.buffers[0] == input.substr(0, 512));
  // The 188 new bytes are followed by bytes 188 to 511 of the first block, 324 of them, still in
  // plain form: the read buffer is not scrambled in place.
  EXPECT_TRUE(files.buffers[1] == input.substr(512) + input.substr(188, 324));
  EXPECT_TRUE(files.buffers[2] == files.buffers[1]);
  EXPECT_TRUE(read_all(path("out")) == expected_form(input, kKey));

  write_all(path("short"), input.substr(0, 100));
  SeamFiles short_files;
  ASSERT_TRUE(scramble_file(console, short_files, path("short"), path("short-out"), kKey));
  ASSERT_FALSE(short_files.buffers.empty());
  EXPECT_TRUE(short_files.buffers[0] == input.substr(0, 100) + std::string(412, ' '));
  EXPECT_EQ(fs::file_size(path("short-out")), 100u);
  EXPECT_TRUE(console.lines.empty());
}

// An input that grows after the copy met its end in the middle of a block: the bytes appended go
// on in step with their offsets, so the output is the scrambled form of the grown file and
// unscrambles to it; through the buffered services too, where the growth comes before the
// read-ahead that follows the short one.
TEST_F(TransformTest, AnInputThatGrowsAfterAShortBlockStaysInStep) {
  const std::string input = pseudo_random(700, 17);
  const std::string appended = pseudo_random(1000, 18);
  for (const bool buffered : {false, true}) {
    SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
    const std::string in = path(buffered ? "in-buffered" : "in");
    const std::string out = path(buffered ? "out-buffered" : "out");
    write_all(in, input);
    SeamFiles seam;
    // Counts the reads that reach the seam. Unbuffered, reads 0 and 1 take 512 and 188 bytes, and
    // read 2 would have met the end; buffered, the first read-ahead already takes all 700.
    seam.grow_before_read = buffered ? 1 : 2;
    seam.grow_path = in;
    seam.grow_bytes = appended;
    BufferedFiles buffers(seam);
    // The cast gives both branches the common type FileServices, so the reference binds to the
    // chosen object itself.
    FileServices& files = buffered ? static_cast<FileServices&>(buffers) : seam;
    RecordingConsole console;
    ASSERT_TRUE(scramble_file(console, files, in, out, kKey));
    // The appended bytes begin at offset 700, which is 188 into the second block. They must come
    // out as if all 1700 bytes had been there from the start.
    EXPECT_TRUE(read_all(out) == expected_form(input + appended, kKey));
    PosixFiles plain;
    ASSERT_TRUE(scramble_file(console, plain, out, out + ".back", kKey));
    EXPECT_TRUE(read_all(out + ".back") == input + appended);
  }
}

TEST_F(TransformTest, FileSizeLimitIsAWriteFault) {
  const std::string input = pseudo_random(4096, 5);
  write_all(path("in"), input);
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  // The size limit and the ignored signal apply to a whole process, and a lowered hard limit
  // cannot be raised again without privilege, so the transform runs in a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    // The first block fits, 488 bytes of the second do, and the next attempt fails.
    const rlimit limit{1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
    RecordingConsole console;
    PosixFiles files;
    const bool done = scramble_file(console, files, path("in"), path("out"), kKey);
    std::string report;
    for (const std::string& line : console.lines) report += line + "\n";
    // The limit applies to regular files, not to pipes, so the report still gets through.
    if (::write(channel[1], report.data(), report.size()) != static_cast<ssize_t>(report.size())) {
      ::_exit(101);
    }
    ::_exit(done ? 1 : 0);
  }
  ::close(channel[1]);
  std::string report;
  char chunk[256];
  // Ends when the child exits, which works only because the parent has closed its own copy of the
  // write end; otherwise read would wait forever.
  for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) > 0;) {
    report.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The child's status is turned round: 0 when scramble_file returned false, 1 when it returned
  // true, 100 when the limit could not be set and 101 when the report could not be sent.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "0: G reported failure";
  EXPECT_EQ(report, "write fault:" + std::string(10, ' ') + "27\n");
  EXPECT_TRUE(read_all(path("out")) == expected_form(input, kKey).substr(0, 1000));
  EXPECT_TRUE(read_all(path("in")) == input);
}

struct OpenFaultCase {
  const char* input;
  int code;
};

TEST_F(TransformTest, InputThatCannotBeOpenedCreatesNothing) {
  write_all(path("present.txt"), "x");
  // "pres*" would match present.txt if names were expanded as patterns; it must be taken literally
  // and not be found.
  const OpenFaultCase cases[] = {{"missing.txt", ENOENT}, {"pres*", ENOENT}, {"", ENOENT}};
  for (const OpenFaultCase& c : cases) {
    SCOPED_TRACE(c.input);
    RecordingConsole console;
    SeamFiles files;
    // The empty name is passed as it is, since path("") would name the test folder itself and test
    // a directory instead.
    const std::string input = *c.input ? path(c.input) : std::string();
    EXPECT_FALSE(scramble_file(console, files, input, path("out"), kKey));
    EXPECT_EQ(console.lines, std::vector<std::string>{fault_line("open fault: ", c.code)});
    EXPECT_EQ(files.log, std::vector<std::string>{"open"});
    EXPECT_FALSE(fs::exists(path("out")));
  }
  RecordingConsole console;
  PosixFiles files;
  EXPECT_FALSE(scramble_file(console, files, path("missing.txt"), path("out"), kKey));
  // Written out with the number 2, ENOENT on Linux, so that the whole line is checked without the
  // formatter's help.
  EXPECT_EQ(console.lines, std::vector<std::string>{"open fault:" + std::string(11, ' ') + "2"});
}

struct CreateFaultCase {
  const char* output;  // under the test folder; "" for the empty name
  int code;
};

TEST_F(TransformTest, OutputThatCannotBeCreated) {
  const std::string input = pseudo_random(2000, 9);
  write_all(path("in"), input);
  write_all(path(".out"), "hidden content");
  write_all(path("late.txt"), "made after the check");
  fs::create_directory(path("folder"));
  // A name of blanks alone ends up as the empty name, hence ENOENT. Whatever already exists, be it
  // a hidden file, an ordinary file or a folder, is refused with EEXIST and never overwritten.
  const CreateFaultCase cases[] = {
      {"nofolder/out", ENOENT}, {"", ENOENT},         {"   ", ENOENT},
      {".out", EEXIST},         {"late.txt", EEXIST}, {"folder", EEXIST},
  };
  for (const CreateFaultCase& c : cases) {
    SCOPED_TRACE(c.output);
    RecordingConsole console;
    PosixFiles files;
    // Empty and blank names must reach the transform unchanged; joined to the folder they would no
    // longer be empty.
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
  SeamFiles files;
  EXPECT_FALSE(scramble_file(console, files, path("in"), path(".out"), kKey));
  EXPECT_EQ(console.lines, std::vector<std::string>{"create fault:" + std::string(10, ' ') + "17"});
  // The input is opened before the output is created, so it has to be closed again on this path.
  // No output was opened, so no close of one is logged.
  EXPECT_EQ(files.log, (std::vector<std::string>{"open", "create", "close input"}));
}

TEST_F(TransformTest, DirectoryAsInputIsAnOpenFaultAndCreatesNoOutput) {
  fs::create_directory(path("d"));
  RecordingConsole console;
  PosixFiles files;
  const std::size_t descriptors = open_descriptors();
  EXPECT_FALSE(scramble_file(console, files, path("d"), path("out"), kKey));
  EXPECT_EQ(open_descriptors(), descriptors);
  // Linux lets a directory be opened for reading and normally reports EISDIR only at the read.
  // Here it must surface as an open fault, before any output is created and with no descriptor
  // left open.
  EXPECT_EQ(console.lines, std::vector<std::string>{fault_line("open fault: ", EISDIR)});
  EXPECT_FALSE(fs::exists(path("out")));
}

struct SeamCase {
  const char* what;
  int fail_read_at;
  int stall_write_at;
  int close_output_code;
  std::vector<std::string> lines;
  std::size_t kept;  // bytes of the scrambled form left in the output
};

TEST_F(TransformTest, InjectedFaults) {
  const std::string input = pseudo_random(1500, 13);
  write_all(path("in"), input);
  const std::string expected = expected_form(input, kKey);
  // The input makes blocks of 512, 512 and 476 bytes, and passes count from 0. A stall at write 1
  // leaves the first block; a failing read 2 leaves two blocks, 1024 bytes. A failing close comes
  // after all 1500 bytes are written and is reported as a write fault. In the last case both the
  // first write and the close fail, and only the write's line may appear.
  const std::vector<SeamCase> cases = {
      {"write without progress", -1, 1, 0, {"write fault:" + std::string(11, ' ') + "0"}, 512},
      {"close of the output fails", -1, -1, EIO, {fault_line("write fault: ", EIO)}, 1500},
      {"read fails in mid-file", 2, -1, 0, {fault_line("read fault: ", EIO)}, 1024},
      {"first fault only", -1, 0, ENOSPC, {fault_line("write fault: ", 0)}, 0},
  };
  int run = 0;
  for (const SeamCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a new name, because creating an output that exists is itself a fault.
    const std::string out = path("out" + std::to_string(run++));
    RecordingConsole console;
    SeamFiles files;
    files.fail_read_at = c.fail_read_at;
    files.stall_write_at = c.stall_write_at;
    files.close_output_code = c.close_output_code;
    EXPECT_FALSE(scramble_file(console, files, path("in"), out, kKey));
    EXPECT_EQ(console.lines, c.lines);
    // Guards the index below, which would wrap round on a log of fewer than two entries.
    ASSERT_GE(files.log.size(), 2u);
    EXPECT_EQ(files.log[files.log.size() - 2], "close input");
    EXPECT_EQ(files.log.back(), "close output");
    EXPECT_TRUE(read_all(out) == expected.substr(0, c.kept));
  }
}

}  // namespace
}  // namespace quorvex
