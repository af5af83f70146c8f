#include "main/dialogue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cipher/scramble.h"
#include "console/plain_console.h"
#include "console/screen_console.h"
#include "console/terminal/tty.h"
#include "console_doubles.h"
#include "main/posix_files.h"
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

TEST_F(ScreenDialogue, EachRefusalStandsOnTheRowAfterItsAnswer) {
  put("in.txt", "data");
  put("taken.bin", "keep me");
  fs::create_directory("folder");
  put(".hidden", "h");
  const struct {
    const char* keys;
    int row;
    std::string_view message;
  } cases[] = {
      {"\r", 5, kInputRefused},
      {"missing.txt\r", 5, kInputRefused},
      {"folder\r", 5, kInputRefused},
      {".hidden\r", 5, kInputRefused},
      {"in.txt\r\r", 6, kKeyRefused},
      {"in.txt\r  \t \r", 6, kKeyRefused},
      {"in.txt\rk\r", 6, kKeyTooShort},
      {"in.txt\rkk\rtaken.bin\r", 7, kOutputRefused},
      {"in.txt\rkk\rin.txt\r", 7, kOutputRefused},
      {"in.txt   \rkk\rin*.txt\r", 7, kOutputRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.keys)));
    EXPECT_EQ(run(c.keys), 0);
    EXPECT_EQ(rows()[c.row], c.message);
    EXPECT_EQ(rows()[c.row + 1], "");
    EXPECT_EQ(cursor_row(), c.row);
    EXPECT_EQ(cursor_column(), static_cast<int>(c.message.size()));
  }
  EXPECT_EQ(get("taken.bin"), "keep me");
  EXPECT_EQ(get("in.txt"), "data");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 4);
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

TEST_F(ScreenDialogue, AnswersOf255CharactersAndLongerOnesCut) {
  const std::string input = "scrambled with a long key";
  for (const LongAnswers& a : long_answers()) {
    SCOPED_TRACE(a.what);
    clear_folder();
    put("in.txt", input);
    EXPECT_EQ(run("in.txt\r" + a.key + "\r" + a.name + "\r"), a.created ? 0 : 1);
    // The echoes wrap at the right margin, each answer starting on a row of its own.
    std::vector<std::string> want = {"", "", kBannerSeen, "", "          In:   in.txt"};
    for (const std::string& row :
         wrapped(std::string(kKeyPrompt) + std::string(utf8_count(a.kept_key), '*'))) {
      want.push_back(row);
    }
    for (const std::string& row : wrapped(std::string(kOutputPrompt) + a.kept_name)) {
      want.push_back(row);
    }
    want.emplace_back(kWorking);
    want.push_back(a.created ? std::string(kCompleted) : "create fault:          36");
    want.emplace_back();
    EXPECT_EQ(rows(), screen(want));
    if (a.created) {
      EXPECT_EQ(listing(), sorted({a.kept_name, "in.txt"}));
      EXPECT_EQ(get(a.kept_name), scramble(input, a.kept_key));
    } else {
      EXPECT_EQ(listing(), std::vector<std::string>{"in.txt"});
    }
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
    int in[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_TRUE(write_all(in[1], answers));
    ::close(in[1]);
    const int out = ::open("transcript", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    {
      PlainConsole console(in[0], out);
      PosixFiles files;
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
  EXPECT_EQ(status, 0);
}

TEST_F(PlainDialogue, AnAnswerKeepsItsFirst255Characters) {
  int status = -1;
  const std::string text = transcript_of(std::string(300, 'n') + "\n", &status);
  EXPECT_NE(text.find("In:   " + std::string(255, 'n') + "\n"), std::string::npos);
  // No file has that name: the input is refused, which ends the run normally.
  EXPECT_NE(text.find(kInputRefused), std::string::npos) << text;
  EXPECT_EQ(status, 0);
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

TEST_F(PlainDialogue, AnswersOf255CharactersAndLongerOnesCut) {
  const std::string input = "scrambled with a long key";
  for (const LongAnswers& a : long_answers()) {
    SCOPED_TRACE(a.what);
    clear_folder();
    put("in.txt", input);
    int status = -1;
    const std::string text = transcript_of("in.txt\n" + a.key + "\n" + a.name + "\n", &status);
    EXPECT_EQ(status, a.created ? 0 : 1);
    const std::string stars(utf8_count(a.kept_key), '*');
    EXPECT_NE(text.find(transcript_line(kKeyPrompt, stars)), std::string::npos);
    EXPECT_NE(text.find(transcript_line(kOutputPrompt, a.kept_name)), std::string::npos);
    if (a.created) {
      EXPECT_TRUE(text.ends_with(std::string(kCompleted) + "\n"));
      EXPECT_EQ(listing(), sorted({a.kept_name, "in.txt"}));
      EXPECT_EQ(get(a.kept_name), scramble(input, a.kept_key));
    } else {
      EXPECT_TRUE(text.ends_with("create fault:          36\n"));
      EXPECT_EQ(listing(), std::vector<std::string>{"in.txt"});
    }
  }
}

}  // namespace
}  // namespace quorvex
