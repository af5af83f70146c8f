#include "main/dialogue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/scramble.h"
#include "console/plain_console.h"
#include "console/screen_console.h"
#include "console/terminal/tty.h"
#include "console_doubles.h"
#include "main/posix_files.h"
#include "platform/files.h"
#include "screen_text.h"
#include "temp_folder.h"
#include "text/utf8.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// The banner as the user reads it on row 2, with the version that project() in CMakeLists.txt
// sets (passed to this test by the build, not taken from the generated version.h): a generated
// version that is empty, misspelt or spaced differently fails every screen below.
const std::string kBannerSeen =
    "    Quorvex Version " QUORVEX_BUILD_VERSION "    Copyright (c) 2026 the Quorvex developers";

// Runs each test in a fresh folder of its own, so names typed at the prompts are short.
class ScreenDialogue : public testing::TempFolderTest {
 protected:
  static void put(const std::string& name, const std::string& content) {
    testing::write_all(name, content);
  }
  static std::string get(const std::string& name) { return testing::read_all(name); }

  // Runs the dialogue on an 80 by 25 screen with the keys given; returns the exit status.
  int run(std::string_view keys_typed) {
    keys_ = std::make_unique<ScriptedKeys>(keys_typed);
    console_ = std::make_unique<ScreenConsole>(25, 80, *keys_);
    PosixFiles files;
    const int status = run_dialogue(*console_, files);
    return status;
  }
  std::vector<std::string> rows() const { return testing::screen_rows(console_->screen()); }
  int cursor_row() const { return console_->screen().cursor_screen_row(); }
  int cursor_column() const { return console_->screen().cursor_screen_column(); }

  // The first rows of the screen, the rest expected blank.
  static std::vector<std::string> screen(std::vector<std::string> top) {
    top.resize(25);
    return top;
  }

  // Empties the test's folder, for the next case of a table.
  static void clear_folder() {
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
  }
  // The names in order, to compare with a listing.
  static std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }
  // The names in the test's folder, sorted.
  static std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<ScriptedKeys> keys_;
  std::unique_ptr<ScreenConsole> console_;
};

// Names with blanks inside or in front, and UTF-8 names, through a scrambling run and the run
// that unscrambles its output. Trailing blanks are dropped when a file is looked up or created.
struct OddNames {
  const char* in;    // the input's name, as typed; the file has it without trailing blanks
  const char* out;   // the scrambled file's name, as typed
  const char* back;  // the unscrambled file's name, as typed
};
const std::vector<OddNames>& odd_names() {
  static const std::vector<OddNames> cases = {
      {"my file.txt", "my file.qvx", "my file.back"},
      {" lead  and  double.txt", "  out  ", " back"},
      {"in with tail   ", "out with tail  ", "back with tail "},
      {"Grüße, Welt.txt", "résumé final.qvx", "zurück ü"},
      {"日本語 ファイル.bin", "出力 ✓.qvx", "戻り 🙂"},
  };
  return cases;
}

std::string without_trailing_blanks(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Repeats a character (one or more bytes) count times.
std::string times(int count, std::string_view character) {
  std::string text;
  for (int i = 0; i < count; ++i) text += character;
  return text;
}

// Answers of 255 characters, and longer ones cut to their first 255 characters (characters, not
// bytes). A file name may hold at most 255 bytes, so 255 two-byte characters name no file the
// system accepts: the create fault says so.
struct LongAnswers {
  const char* what;
  std::string key;   // typed at Var:
  std::string name;  // typed at Out:
  std::string kept_key;
  std::string kept_name;
  bool created;
};
const std::vector<LongAnswers>& long_answers() {
  static const std::vector<LongAnswers> cases = {
      {"255 characters each", times(255, "k"), times(255, "n"), times(255, "k"), times(255, "n"),
       true},
      {"longer answers cut after 255", times(254, "k") + "KEY-TAIL", times(254, "n") + "NAME-TAIL",
       times(254, "k") + "K", times(254, "n") + "N", true},
      {"a name of 255 bytes, a key of 300 three-byte characters", times(300, "€"),
       times(127, "é") + "a", times(255, "€"), times(127, "é") + "a", true},
      {"a name of 255 two-byte characters is too long for the system", "key", times(300, "é"),
       "key", times(255, "é"), false},
  };
  return cases;
}

// A prompt and its answer as a line of the plain transcript.
std::string transcript_line(std::string_view prompt, std::string_view answer) {
  std::string line = "\n";
  line += prompt;
  line += answer;
  line += '\n';
  return line;
}

// Rows of 80 characters (a UTF-8 character fills one cell), as the screen wraps a long line.
std::vector<std::string> wrapped(std::string_view line) {
  std::vector<std::string> rows(1);
  int cells = 0;
  for (std::size_t at = 0; at < line.size();) {
    if (cells == 80) {
      rows.emplace_back();
      cells = 0;
    }
    const std::size_t length = utf8_char_length(line, at);
    rows.back() += line.substr(at, length);
    at += length;
    ++cells;
  }
  return rows;
}

TEST_F(ScreenDialogue, ACompletedRunShowsItsTenRowsAndScrambles) {
  put("in.txt", "The quick brown fox jumps over the lazy dog.\n");
  EXPECT_EQ(run("in.txt\rkey99\rout.bin\r"), 0);
  EXPECT_EQ(rows(),
            screen({"", "", kBannerSeen, "", "          In:   in.txt", "          Var:  *****",
                    "          Out:  out.bin", "          ... Working",
                    "          Output file created successfully.", ""}));
  EXPECT_EQ(cursor_row(), 9);
  EXPECT_EQ(cursor_column(), 0);
  const std::string input = get("in.txt");
  EXPECT_EQ(get("out.bin"), scramble(input, "key99"));
  EXPECT_NE(get("out.bin"), input);

  EXPECT_EQ(run("out.bin\rkey99\rback.txt\r"), 0);
  EXPECT_EQ(get("back.txt"), input);
}

TEST_F(ScreenDialogue, AKeyWithBlanksAroundOtherCharactersIsUsedWhole) {
  put("in.txt", std::string(700, 'a'));
  EXPECT_EQ(run("in.txt\r k \rout\r"), 0);
  EXPECT_EQ(rows()[5], "          Var:  ***");
  EXPECT_EQ(get("out"), scramble(std::string(512, 'a'), " k ") +
                            scramble(std::string(512, 'a'), " k ").substr(0, 188));
}

TEST_F(ScreenDialogue, NamesWithBlanksAndUtf8CharactersRoundTrip) {
  const std::string input = "Some text to scramble under an odd name.\n";
  for (const OddNames& n : odd_names()) {
    SCOPED_TRACE(n.in);
    clear_folder();
    put(without_trailing_blanks(n.in), input);
    EXPECT_EQ(run(std::string(n.in) + "\rkey 42\r" + n.out + "\r"), 0);
    EXPECT_EQ(rows(), screen({"", "", kBannerSeen, "",
                              without_trailing_blanks(std::string(kInputPrompt) + n.in),
                              "          Var:  ******",
                              without_trailing_blanks(std::string(kOutputPrompt) + n.out),
                              std::string(kWorking), std::string(kCompleted), ""}));
    EXPECT_EQ(get(without_trailing_blanks(n.out)), scramble(input, "key 42"));

    EXPECT_EQ(run(std::string(n.out) + "\rkey 42\r" + n.back + "\r"), 0);
    EXPECT_EQ(rows()[8], kCompleted);
    EXPECT_EQ(get(without_trailing_blanks(n.back)), input);
    EXPECT_EQ(listing(), sorted({without_trailing_blanks(n.in), without_trailing_blanks(n.out),
                                 without_trailing_blanks(n.back)}));
  }
}

// A key of one character but two bytes scrambles.
TEST_F(ScreenDialogue, AKeyOfOneTwoByteCharacterScrambles) {
  put("in.txt", "scrambled with one character");
  EXPECT_EQ(run("in.txt\r\xC3\xA9\rout\r"), 0);
  EXPECT_EQ(rows()[5], "          Var:  *");
  EXPECT_EQ(get("out"), scramble(get("in.txt"), "\xC3\xA9"));
  EXPECT_NE(get("out"), get("in.txt"));
}

TEST_F(ScreenDialogue, AFaultIsTheLastMessageAndEndsWithStatusOne) {
  put("in.txt", "data");
  EXPECT_EQ(run("in.txt\rkey\rno/such/folder/out\r"), 1);
  EXPECT_EQ(rows(), screen({"", "", kBannerSeen, "", "          In:   in.txt",
                            "          Var:  ***", "          Out:  no/such/folder/out",
                            "          ... Working", "create fault:           2", ""}));
  EXPECT_EQ(cursor_row(), 9);
  EXPECT_EQ(cursor_column(), 0);
}

TEST_F(ScreenDialogue, EnterAloneAtTheOutputPromptIsACreateFault) {
  put("in.txt", "data");
  EXPECT_EQ(run("in.txt\rkey\r\r"), 1);
  EXPECT_EQ(rows()[8], "create fault:           2");
}

// The plain console reading answers from a pipe and writing the transcript to a file.
class PlainDialogue : public ScreenDialogue {
 protected:
  std::string transcript_of(const std::string& answers, int* status) {
    PosixFiles files;
    return transcript_of(answers, status, files);
  }
  std::string transcript_of(const std::string& answers, int* status, FileServices& files) {
    int in[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_TRUE(write_all(in[1], answers));
    ::close(in[1]);
    const int out = ::open("transcript", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    {
      PlainConsole console(in[0], out);
      *status = run_dialogue(console, files);
    }
    ::close(in[0]);
    ::close(out);
    const std::string text = get("transcript");
    fs::remove("transcript");
    return text;
  }
};

TEST_F(PlainDialogue, TheTranscriptReadsLikeTheScreen) {
  put("in.txt", "plain data");
  int status = -1;
  const std::string text = transcript_of("in.txt\r\nsecret\nout.bin\n", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text, "\n\n" + kBannerSeen +
                      "\n\n          In:   in.txt\n          Var:  ******\n          Out:  out.bin"
                      "\n          ... Working\n          Output file created successfully.\n");
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(get("out.bin"), scramble("plain data", "secret"));
}

TEST_F(PlainDialogue, TheEndOfInputEndsTheAnswerBeingRead) {
  put("in.txt", "x");
  int status = -1;
  EXPECT_EQ(transcript_of("in.txt\nkey", &status).substr(0, 2), "\n\n");
  EXPECT_EQ(status, 1);  // the output name is empty: a create fault
  EXPECT_TRUE(transcript_of("in.txt\n", &status).ends_with(std::string(kKeyRefused) + "\n"));
  EXPECT_EQ(status, 1);
}

TEST_F(PlainDialogue, NamesWithBlanksAndUtf8CharactersRoundTrip) {
  const std::string input = "Some text to scramble under an odd name.\n";
  for (const OddNames& n : odd_names()) {
    SCOPED_TRACE(n.in);
    clear_folder();
    put(without_trailing_blanks(n.in), input);
    int status = -1;
    std::string text = transcript_of(std::string(n.in) + "\nkey 42\n" + n.out + "\n", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find(transcript_line(kInputPrompt, n.in)), std::string::npos);
    EXPECT_NE(text.find(transcript_line(kOutputPrompt, n.out)), std::string::npos);
    EXPECT_TRUE(text.ends_with(std::string(kCompleted) + "\n"));
    EXPECT_EQ(get(without_trailing_blanks(n.out)), scramble(input, "key 42"));

    text = transcript_of(std::string(n.out) + "\nkey 42\n" + n.back + "\n", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(get(without_trailing_blanks(n.back)), input);
    EXPECT_EQ(listing(), sorted({without_trailing_blanks(n.in), without_trailing_blanks(n.out),
                                 without_trailing_blanks(n.back)}));
  }
}

// The rules of the dialogue, each in one table run on both consoles: on the screen (the rows and
// the cursor) and in the plain transcript, whose answers end by LF and by CR LF.
class DialogueRules : public PlainDialogue {
 protected:
  // The keys typed with each Enter ("\r") made a line end of the plain console.
  static std::string as_lines(std::string_view keys, std::string_view line_end) {
    std::string lines;
    for (const char c : keys) {
      if (c == '\r') {
        lines += line_end;
      } else {
        lines += c;
      }
    }
    return lines;
  }
  // The screen after the answers: each prompt with its echo, wrapped at the right margin, then
  // the given rows.
  static std::vector<std::string> screen_after(const std::vector<std::string>& echoes,
                                               const std::vector<std::string>& then) {
    std::vector<std::string> want = {"", "", kBannerSeen, ""};
    for (std::size_t i = 0; i < echoes.size(); ++i) {
      for (const std::string& row : wrapped(std::string(kPrompts[i]) + echoes[i])) {
        want.push_back(without_trailing_blanks(row));
      }
    }
    want.insert(want.end(), then.begin(), then.end());
    return want;
  }
  // The transcript after the answers: each prompt with its echo on a line, then the given lines.
  static std::string transcript_after(const std::vector<std::string>& echoes,
                                      const std::vector<std::string>& then) {
    std::string text = "\n\n" + kBannerSeen + "\n";
    for (std::size_t i = 0; i < echoes.size(); ++i) {
      text += '\n';
      text += kPrompts[i];
      text += echoes[i];
    }
    for (const std::string& line : then) {
      text += '\n';
      text += line;
    }
    text += '\n';
    return text;
  }

  static constexpr std::string_view kPrompts[] = {kInputPrompt, kKeyPrompt, kOutputPrompt};
};

// File services that only record the calls made: a refused run makes none.
class RecordingFiles final : public FileServices {
 public:
  Opened open_read(std::string_view name) override {
    calls.push_back("open_read " + std::string(name));
    return {kNoHandle, EIO};
  }
  Opened create(std::string_view name, unsigned) override {
    calls.push_back("create " + std::string(name));
    return {kNoHandle, EIO};
  }
  Transfer read_at(Handle, std::span<char>, std::uint64_t) const override {
    calls.emplace_back("read_at");
    return {0, EIO};
  }
  Transfer write_at(Handle, std::span<const char>, std::uint64_t) const override {
    calls.emplace_back("write_at");
    return {0, EIO};
  }
  int close(Handle) override {
    calls.emplace_back("close");
    return 0;
  }
  void discard(Handle, std::string_view) noexcept override { calls.emplace_back("discard"); }
  int check_named(Handle, std::string_view) const override {
    calls.emplace_back("check_named");
    return ENOENT;
  }
  std::optional<std::uint64_t> size(Handle) const override {
    calls.emplace_back("size");
    return std::nullopt;
  }
  std::optional<unsigned> permissions(Handle) const override {
    calls.emplace_back("permissions");
    return std::nullopt;
  }
  FileStamp stamp(Handle) const override {
    calls.emplace_back("stamp");
    return {.error = EIO};
  }
  void reserve(Handle, std::uint64_t, std::uint64_t) override { calls.emplace_back("reserve"); }
  int release_reserved(Handle) override {
    calls.emplace_back("release_reserved");
    return EIO;
  }
  int cut(Handle, std::uint64_t) override {
    calls.emplace_back("cut");
    return EIO;
  }
  DirtyLimits dirty_limits() const override {
    calls.emplace_back("dirty_limits");
    return {};
  }
  int start_writeback(Handle, std::uint64_t, std::uint64_t) override {
    calls.emplace_back("start_writeback");
    return EIO;
  }
  int write_back_and_drop(Handle, std::uint64_t, std::uint64_t) override {
    calls.emplace_back("write_back_and_drop");
    return EIO;
  }
  int drop_pages(Handle, std::uint64_t, std::uint64_t) override {
    calls.emplace_back("drop_pages");
    return EIO;
  }
  int cached_pages(Handle, std::uint64_t, std::span<unsigned char>) const override {
    calls.emplace_back("cached_pages");
    return EIO;
  }

  mutable std::vector<std::string> calls;
};

// Which answers are refused, and with which message, byte for byte. The message stands on the
// line after the refused answer, with the cursor behind it; the run ends with status 1 before any
// file is opened or created, so nothing in the folder changes.
struct Refusal {
  const char* what;
  std::string keys;                 // Enter is "\r"
  std::vector<std::string> echoes;  // of the answers given
  std::string message;
};
const std::vector<Refusal>& refusals() {
  static const std::string no_file = "          File does not exist - Nothing done!";
  static const std::string no_key = "          No value entered - Nothing done!";
  static const std::string short_key = "          Key too short - Nothing done!";
  static const std::string exists = "          File already exists - Nothing done!";
  static const std::vector<Refusal> cases = {
      {"Enter alone at In:", "\r", {""}, no_file},
      {"no such input file", "missing.txt\r", {"missing.txt"}, no_file},
      {"a folder as input", "folder\r", {"folder"}, no_file},
      {"a hidden file as input", ".hidden\r", {".hidden"}, no_file},
      {"an input name cut to 255 characters names no file",
       times(300, "n") + "\r",
       {times(255, "n")},
       no_file},
      {"Enter alone at Var:", "in.txt\r\r", {"in.txt", ""}, no_key},
      {"a key of blanks and a Tab", "in.txt\r  \t \r", {"in.txt", "****"}, no_key},
      {"a key of one blank", "in.txt\r \r", {"in.txt", "*"}, no_key},
      {"a key of one letter", "in.txt\rk\r", {"in.txt", "*"}, short_key},
      {"a key of one punctuation byte", "in.txt\r~\r", {"in.txt", "*"}, short_key},
      {"an existing output file", "in.txt\rkk\rtaken.bin\r", {"in.txt", "**", "taken.bin"}, exists},
      {"the output named as the input", "in.txt\rkk\rin.txt\r", {"in.txt", "**", "in.txt"}, exists},
      {"an output pattern matching the input typed with trailing blanks",
       "in.txt   \rkk\rin*.txt\r",
       {"in.txt   ", "**", "in*.txt"},
       exists},
  };
  return cases;
}

TEST_F(DialogueRules, EachRefusalEndsTheRunBeforeAnyFileIsTouched) {
  put("in.txt", "data");
  put("taken.bin", "keep me");
  fs::create_directory("folder");
  put(".hidden", "h");
  const std::vector<std::string> files_before = listing();
  for (const Refusal& c : refusals()) {
    SCOPED_TRACE(c.what);
    RecordingFiles files;
    keys_ = std::make_unique<ScriptedKeys>(c.keys);
    console_ = std::make_unique<ScreenConsole>(25, 80, *keys_);
    EXPECT_EQ(run_dialogue(*console_, files), 1);
    const std::vector<std::string> want = screen_after(c.echoes, {c.message});
    EXPECT_EQ(rows(), screen(want));
    EXPECT_EQ(cursor_row(), static_cast<int>(want.size()) - 1);
    EXPECT_EQ(cursor_column(), static_cast<int>(c.message.size()));
    for (const std::string_view line_end : {"\n", "\r\n"}) {
      SCOPED_TRACE(line_end.size() == 1 ? "plain, LF" : "plain, CR LF");
      int status = -1;
      EXPECT_EQ(transcript_of(as_lines(c.keys, line_end), &status, files),
                transcript_after(c.echoes, {c.message}));
      EXPECT_EQ(status, 1);
    }
    EXPECT_EQ(files.calls, std::vector<std::string>{});
  }
  EXPECT_EQ(listing(), files_before);
  EXPECT_EQ(get("taken.bin"), "keep me");
  EXPECT_EQ(get("in.txt"), "data");
}

// An answer keeps its first 255 characters, and the dialogue uses what it kept: the key to
// scramble, the name to create (255 two-byte characters are more bytes than a file name may
// hold: the create fault says so).
TEST_F(DialogueRules, AnswersOf255CharactersAndLongerOnesCut) {
  const std::string input = "scrambled with a long key";
  for (const LongAnswers& a : long_answers()) {
    SCOPED_TRACE(a.what);
    const std::vector<std::string> echoes = {"in.txt", std::string(utf8_count(a.kept_key), '*'),
                                             a.kept_name};
    const std::string last = a.created ? std::string(kCompleted) : "create fault:          36";
    for (const std::string_view console : {"screen", "plain, LF", "plain, CR LF"}) {
      SCOPED_TRACE(console);
      clear_folder();
      put("in.txt", input);
      const std::string keys = "in.txt\r" + a.key + "\r" + a.name + "\r";
      if (console == "screen") {
        EXPECT_EQ(run(keys), a.created ? 0 : 1);
        EXPECT_EQ(rows(), screen(screen_after(echoes, {std::string(kWorking), last, ""})));
      } else {
        int status = -1;
        EXPECT_EQ(transcript_of(as_lines(keys, console == "plain, LF" ? "\n" : "\r\n"), &status),
                  transcript_after(echoes, {std::string(kWorking), last}));
        EXPECT_EQ(status, a.created ? 0 : 1);
      }
      if (a.created) {
        EXPECT_EQ(listing(), sorted({a.kept_name, "in.txt"}));
        EXPECT_EQ(get(a.kept_name), scramble(input, a.kept_key));
      } else {
        EXPECT_EQ(listing(), std::vector<std::string>{"in.txt"});
      }
    }
  }
}

}  // namespace
}  // namespace quorvex
