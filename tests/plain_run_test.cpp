// The real quorvex binary in plain mode, its answers piped in: what it creates, what it reads of
// its input, and what it writes of the answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "binary_run.h"
#include "terminal_run.h"

namespace quorvex::testing {
namespace {

namespace fs = std::filesystem;

using PlainRun = BinaryTest;

std::string octal(mode_t mode) {
  return (::testing::Message() << "0" << std::oct << mode).GetString();
}

// The output is no more readable than its input: created with the input's read and write bits
// (execute, set-ID and sticky bits dropped), less the umask.
TEST_F(PlainRun, OutputTakesTheInputsPermissionsLessTheUmask) {
  const struct {
    mode_t input;
    mode_t umask;
    mode_t output;
  } cases[] = {
      {0600, 022, 0600}, {0644, 022, 0644},  {0640, 077, 0600}, {0755, 022, 0644},
      {0444, 022, 0444}, {04766, 002, 0664}, {0666, 0, 0666},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input " + octal(c.input) + ", umask " + octal(c.umask));
    fs::remove(path("out.bin"));
    put("in.bin", pseudo_random(2000, 3));
    ASSERT_EQ(::chmod(path("in.bin").c_str(), c.input), 0);
    Spawn spawn = quorvex_run(answers("in.bin", kKey, "out.bin"));
    spawn.umask = c.umask;
    const Outcome outcome = run(spawn);
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    struct stat info {};
    ASSERT_EQ(::stat(path("out.bin").c_str(), &info), 0);
    EXPECT_EQ(octal(info.st_mode & 07777), octal(c.output));
    fs::remove(path("in.bin"));
  }
}

// One character of two bytes is a key that scrambles, and unscrambles again.
TEST_F(PlainRun, AKeyOfOneTwoByteCharacterScrambles) {
  const std::string input = pseudo_random(2000, 3);
  put("in.bin", input);
  Outcome outcome = run(quorvex_run(answers("in.bin", "\xC3\xA9", "out.bin")));
  EXPECT_EQ(outcome.out, completed("in.bin", "*", "out.bin"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(read_all(path("out.bin")) == scrambled(input, "\xC3\xA9"));
  EXPECT_FALSE(read_all(path("out.bin")) == input);
  outcome = run(quorvex_run(answers("out.bin", "\xC3\xA9", "back.bin")));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(read_all(path("back.bin")) == input);
}

// Where the answers come from, and what is left of them for whoever reads next.
enum class Source { kPipe, kFifo, kFile };

struct Leftover {
  const char* name;
  Source source;
  std::vector<std::string> argv;  // empty: quorvex
  std::string input;
  int status;
  std::string left;  // what the next reader of the input finds
};

void PrintTo(const Leftover& c, std::ostream* out) {
  *out << c.name;
}

// An input holding `text` for the child, of the given kind; the test keeps a descriptor on
// it to read what the child left.
class AnswerSource {
 public:
  AnswerSource(Source source, const std::string& text, const std::string& folder) {
    if (source == Source::kPipe) {
      int ends[2];
      EXPECT_EQ(::pipe(ends), 0);
      EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(ends[1]);
      fd_ = ends[0];
    } else if (source == Source::kFifo) {
      const std::string fifo = folder + "/answers.fifo";
      EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      // Open for both, so that neither end waits for the other.
      fd_ = ::open(fifo.c_str(), O_RDWR);
      EXPECT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    } else {
      const std::string file = folder + "/answers.txt";
      write_all(file, text);
      fd_ = ::open(file.c_str(), O_RDONLY);
    }
  }
  AnswerSource(const AnswerSource&) = delete;
  AnswerSource& operator=(const AnswerSource&) = delete;
  ~AnswerSource() { ::close(fd_); }
  int fd() const { return fd_; }

  // What a reader after the child gets, up to the end of what was written.
  std::string rest() const {
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    std::string text;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::read(fd_, chunk, sizeof chunk)) > 0) text.append(chunk, n);
    return text;
  }

 private:
  int fd_ = -1;
};

class InputLeftover : public BinaryTest, public ::testing::WithParamInterface<Leftover> {};

// The next command of a script reads the lines after the answers: quorvex and quorvex-alert take
// no byte past the answer they use, from a pipe or FIFO (read a byte at a time) or from a file
// (read ahead, then the position set back).
TEST_P(InputLeftover, TheNextReaderFindsTheLinesAfterTheAnswers) {
  const Leftover& c = GetParam();
  put("in.bin", pseudo_random(2000, 3));
  const AnswerSource source(c.source, c.input, dir_.string());
  Spawn spawn = quorvex_run("");
  if (!c.argv.empty()) {
    spawn.argv = c.argv;
    spawn.argv[0] = alert_binary();
  }
  spawn.input_fd = source.fd();
  const Outcome outcome = run(spawn);
  EXPECT_EQ(outcome.status, c.status) << outcome.out;
  EXPECT_EQ(source.rest(), c.left);
}

const std::string kScript = answers("in.bin", kKey, "out.bin") + "echo next\nmore\n";
const std::string kRefused = "in.bin\nk\nout.bin\necho next\n";
const std::vector<std::string> kAlert = {"quorvex-alert", "Continue?", "Yes", "No"};

INSTANTIATE_TEST_SUITE_P(
    Table, InputLeftover,
    ::testing::Values(
        Leftover{"Pipe", Source::kPipe, {}, kScript, 0, "echo next\nmore\n"},
        Leftover{"Fifo", Source::kFifo, {}, kScript, 0, "echo next\nmore\n"},
        Leftover{"File", Source::kFile, {}, kScript, 0, "echo next\nmore\n"},
        Leftover{"PipeAfterARefusal", Source::kPipe, {}, kRefused, 1, "out.bin\necho next\n"},
        Leftover{"FileAfterARefusal", Source::kFile, {}, kRefused, 1, "out.bin\necho next\n"},
        Leftover{"AlertFromAPipe", Source::kPipe, kAlert, "2\necho next\n", 2, "echo next\n"},
        Leftover{"AlertFromAFile", Source::kFile, kAlert, "x\nn\necho next\n", 2, "echo next\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// From a terminal too: the keys typed ahead past the last answer stay in the terminal's input
// for the shell, in plain mode (a terminal that terminfo cannot drive) and in terminal mode,
// for quorvex and quorvex-alert.
TEST_F(PlainRun, KeysTypedAheadPastTheLastAnswerStayInTheTerminal) {
  const std::string answers = "in.bin\r" + std::string(kKey) + "\rout.bin\r";
  const struct {
    const char* what;
    std::vector<std::string> argv;
    std::string term;
    std::string keys;
    int status;
  } cases[] = {
      {"quorvex, plain", {quorvex_binary()}, "TERM=dumb", answers, 0},
      {"quorvex, terminal mode", {quorvex_binary()}, "TERM=xterm", answers, 0},
      {"quorvex-alert", {alert_binary(), "Continue?", "Yes", "No"}, "TERM=xterm", "n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path("out.bin"));
    put("in.bin", pseudo_random(2000, 3));
    const TerminalOutcome outcome = run_in_terminal(
        {.argv = c.argv, .folder = dir_.string(), .keys = c.keys + "echo next\n", .env = {c.term}});
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_EQ(outcome.unread, "echo next\n");
  }
}

// A terminal that goes away (its window closed) while an answer is half typed ends the run as a
// hang-up does, status 129, even with SIGHUP ignored and standard output a file, so that no
// failed write to the screen finds it: the half-typed answer is not taken, nothing is created,
// and the transcript stops at the prompt, with no echo of the answer after it.
TEST_F(PlainRun, AVanishedTerminalEndsTheRunAsAHangUpWithoutTakingTheHalfTypedAnswer) {
  const struct {
    const char* what;
    std::vector<std::string> argv;
    std::string keys;
    std::string transcript;  // empty: not compared
  } cases[] = {
      {"quorvex, the key half typed",
       {quorvex_binary()},
       "in.bin\rSec",
       dialogue("in.bin") + "\n" + std::string(kKeyPrompt)},
      {"quorvex, the output's name half typed",
       {quorvex_binary()},
       "in.bin\r" + std::string(kKey) + "\rout.par",
       dialogue("in.bin", stars(kKey)) + "\n" + std::string(kOutputPrompt)},
      {"quorvex-alert, a choice typed without Enter",
       {alert_binary(), "Continue?", "Yes", "No"},
       "2",
       ""},
  };
  const std::string transcript = path("transcript");
  const auto names = [this] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_)) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path("out.par"));
    put("in.bin", pseudo_random(2000, 3));
    const TerminalOutcome outcome = run_in_terminal({.argv = c.argv,
                                                     .folder = dir_.string(),
                                                     .keys = c.keys,
                                                     .env = {"TERM=xterm"},
                                                     .output = transcript,
                                                     .hangup_ignored = true,
                                                     .vanish = true});
    EXPECT_EQ(outcome.status, 129) << outcome.err << read_all(transcript);
    EXPECT_EQ(names(), (std::vector<std::string>{"in.bin", "transcript"}));
    if (!c.transcript.empty()) {
      EXPECT_EQ(read_all(transcript), c.transcript);
    }
    fs::remove(transcript);
  }
}

// An answer line without end is cut to its first 255 characters as it is read: memory stays
// what a short answer needs, and the next line is the next answer. Here the name is followed by
// 2 MiB of blanks, which the name's lookup then drops. The line is written in pieces, so that
// the test's own memory, which the child starts with, stays small too.
TEST_F(PlainRun, AnEndlessAnswerLineKeepsItsFirst255CharactersInConstantMemory) {
  const std::string input = pseudo_random(2000, 3);
  put("in.bin", input);
  const Outcome usual = run(quorvex_run(answers("in.bin", kKey, "usual.bin")));
  ASSERT_EQ(usual.status, 0);
  Child child(quorvex_run(""));
  child.write_input("in.bin");
  const std::string blanks(64 * 1024, ' ');
  for (int i = 0; i < 32; ++i) child.write_input(blanks);
  const Outcome outcome = child.finish(answers("", kKey, "out.bin"));
  EXPECT_EQ(outcome.out, completed("in.bin" + std::string(249, ' '), stars(kKey), "out.bin"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(read_all(path("out.bin")) == scrambled(input, kKey));
  // AddressSanitizer keeps freed memory in quarantine, so peak memory says nothing there.
  if (!kSanitized) {
    EXPECT_LT(outcome.max_rss_kib, usual.max_rss_kib + 1024)
        << "peak memory " << outcome.max_rss_kib << " KiB against " << usual.max_rss_kib << " KiB";
  }
}

// A piped answer is read as the same keys typed at the terminal would be: Backspace (DEL or
// ^H) and Left take back a character, escape sequences and control characters are dropped
// whole, Tab is a character (shown as a blank), a carriage return is Enter and the rest of its
// line is dropped. What the terminal would act on but a keyboard can type (C1 as a UTF-8
// character or a stray byte, bidirectional formatting) is shown as "?" and used as typed.
TEST_F(PlainRun, PipedAnswersAreReadAsTypedKeys) {
  const struct {
    std::string answer;
    std::string shown;
  } cases[] = {
      {"x\x1b]0;pwned\a", "x"},
      {"tab\there\x7f", "tab her"},
      {"ab\bc\x1b[Dd\x01\x1b[1;5Ae", "ade"},
      {"ends\rhere", "ends"},
      {"c1 \xc2\x9b"
       "2J and \x9b"
       "2J",
       "c1 ?2J and ?2J"},
      {"invoice\u202efdp.exe \u2066x\u2069", "invoice?fdp.exe ?x?"},
      {"r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac \xa0\xff", "r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac \xa0\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.answer));
    const Outcome outcome = run(quorvex_run(c.answer + "\n"));
    EXPECT_EQ(outcome.out, dialogue(c.shown) + "\n" + std::string(kInputRefused) + "\n");
  }
  // The key as edited is the key used; the name with a formatting character names its file.
  const std::string input = pseudo_random(600, 2);
  put("in\u202e.bin", input);
  const Outcome outcome =
      run(quorvex_run(answers("in\u202e.bin", "Zq\x7fx\x01y\tw\x1b[A", "out\t.bin")));
  EXPECT_EQ(outcome.out, completed("in?.bin", "*****", "out .bin"));
  EXPECT_TRUE(read_all(path("out\t.bin")) == scrambled(input, "Zxy\tw"));
}

// quorvex-alert's plain form writes the control characters of its message and its choices as
// "?" too; the line breaks between them are its own.
TEST_F(PlainRun, TheAlertsPlainFormWritesControlCharactersAsQuestionMarks) {
  Spawn spawn = quorvex_run("1\n");
  spawn.argv = {alert_binary(),
                "Disk\x1b[2J\a;full\x9b"
                "2J",
                "Re\x1b[2Jtry", "Quit"};
  const Outcome outcome = run(spawn);
  EXPECT_EQ(outcome.out, "\nDisk?[2J?\nfull?2J\n  1) Re?[2Jtry\n  2) Quit\n  Choice (1-2): 1\n");
  EXPECT_EQ(outcome.status, 1);
}

// A zero byte, like the other control bytes, is dropped as the keyboard's Ctrl-@ is: the name
// is the rest of its characters, at In: and at Out: alike, and never cut short at the system
// call.
TEST_F(PlainRun, AZeroByteInANameIsDroppedAsTyped) {
  put("in.bin", pseudo_random(600, 8));
  Outcome outcome = run(quorvex_run(answers(std::string("in.bin\0x", 8), kKey, "out.bin")));
  EXPECT_EQ(outcome.out, dialogue("in.binx") + "\n" + std::string(kInputRefused) + "\n");
  EXPECT_EQ(outcome.status, 1);
  outcome =
      run(quorvex_run(answers(std::string("in.b\0in", 7), kKey, std::string("out\0.bin", 8))));
  EXPECT_EQ(outcome.out, completed("in.bin", stars(kKey), "out.bin"));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_FALSE(fs::exists(path("out")));
  EXPECT_TRUE(read_all(path("out.bin")) == scrambled(read_all(path("in.bin")), kKey));
}

}  // namespace
}  // namespace quorvex::testing
