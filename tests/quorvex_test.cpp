/*
 * Plays the dialogue of QUORVEX from the first prompt to the exit status, on a screen with
 * scripted keys and on a plain console reading a pipe. A test puts its files in place, gives the
 * answers in prompt order (input name, key, output name), then checks what was shown, the status
 * or the files left behind. The screen helpers read the console kept by the latest run, so run
 * comes before them.
 */
#include "main/quorvex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cipher/crypt.h"
#include "console/plain_console.h"
#include "console/screen_console.h"
#include "console/tty.h"
#include "screen_text.h"
#include "temp_folder.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh folder of its own, so names typed at the prompts are short.
class QuorvexRun : public testing::TempFolderTest {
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
    const int status = QUORVEX(*console_, files);
    return status;
  }
  std::vector<std::string> rows() const { return testing::screen_rows(console_->screen()); }
  int cursor_row() const { return console_->screen().cursor_screen_row(); }
  int cursor_column() const { return console_->screen().cursor_screen_column(); }

  // The first rows of the screen, the rest expected blank.
  static std::vector<std::string> screen(std::vector<std::string> top) {
    // Padding to the full 25 rows makes a comparison also fail on stray text further down.
    top.resize(25);
    return top;
  }

  // Declared before console_, which reads from it, so that it is destroyed after it.
  std::unique_ptr<ScriptedKeys> keys_;
  std::unique_ptr<ScreenConsole> console_;
};

TEST_F(QuorvexRun, ACompletedRunShowsItsTenRowsAndScrambles) {
  put("in.txt", "The quick brown fox jumps over the lazy dog.\n");
  EXPECT_EQ(run("in.txt\rkey99\rout.bin\r"), 0);
  EXPECT_EQ(rows(),
            screen({"", "", std::string(kBanner), "", "          In:   in.txt",
                    "          Var:  *****", "          Out:  out.bin", "          ... Working",
                    "          Output file created successfully.", ""}));
  EXPECT_EQ(cursor_row(), 9);
  EXPECT_EQ(cursor_column(), 0);
  const std::string input = get("in.txt");
  EXPECT_EQ(get("out.bin"), CRYPT(input, "key99"));
  EXPECT_NE(get("out.bin"), input);

  // The same key on the scrambled file gives the original back.
  EXPECT_EQ(run("out.bin\rkey99\rback.txt\r"), 0);
  EXPECT_EQ(get("back.txt"), input);
}

TEST_F(QuorvexRun, EachRefusalStandsOnTheRowAfterItsAnswer) {
  put("in.txt", "data");
  put("taken.bin", "keep me");
  fs::create_directory("folder");
  put(".hidden", "h");
  // row is where the refusal must stand: 5 after the input name, 6 after the key, 7 after the
  // output name. In the last case the blanks after the input name do no harm, and in*.txt is
  // refused although no file has that literal name; as a pattern it matches in.txt.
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
      {"in.txt\rk\rtaken.bin\r", 7, kOutputRefused},
      {"in.txt\rk\rin.txt\r", 7, kOutputRefused},
      {"in.txt   \rk\rin*.txt\r", 7, kOutputRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.keys)));
    EXPECT_EQ(run(c.keys), 0);
    EXPECT_EQ(rows()[c.row], c.message);
    EXPECT_EQ(rows()[c.row + 1], "");
    // No line end follows a refusal: the cursor stays right behind its last character.
    EXPECT_EQ(cursor_row(), c.row);
    EXPECT_EQ(cursor_column(), static_cast<int>(c.message.size()));
  }
  EXPECT_EQ(get("taken.bin"), "keep me");
  EXPECT_EQ(get("in.txt"), "data");
  // in.txt, taken.bin, folder and .hidden: the refused runs created nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 4);
}

TEST_F(QuorvexRun, AKeyWithBlanksAroundOtherCharactersIsUsedWhole) {
  put("in.txt", std::string(700, 'a'));
  EXPECT_EQ(run("in.txt\r k \rout\r"), 0);
  EXPECT_EQ(rows()[5], "          Var:  ***");
  // The file is scrambled in blocks of 512 bytes, each started afresh: 700 is 512 + 188. The short
  // block must equal the first 188 bytes of a full block's result.
  EXPECT_EQ(get("out"), CRYPT(std::string(512, 'a'), " k ") +
                            CRYPT(std::string(512, 'a'), " k ").substr(0, 188));
}

TEST_F(QuorvexRun, AOneCharacterKeyCopiesTheFile) {
  put("in.txt", "unchanged");
  EXPECT_EQ(run("in.txt\rk\rcopy\r"), 0);
  EXPECT_EQ(get("copy"), "unchanged");
}

TEST_F(QuorvexRun, AFaultIsTheLastMessageAndEndsWithStatusOne) {
  put("in.txt", "data");
  EXPECT_EQ(run("in.txt\rkey\rno/such/folder/out\r"), 1);
  // A name in a missing folder passes the output prompt and fails only at creation, after the
  // Working row. Unlike a refusal, the fault message ends its line, so the cursor goes to row 9.
  EXPECT_EQ(rows(), screen({"", "", std::string(kBanner), "", "          In:   in.txt",
                            "          Var:  ***", "          Out:  no/such/folder/out",
                            "          ... Working", "create fault:           2", ""}));
  EXPECT_EQ(cursor_row(), 9);
  EXPECT_EQ(cursor_column(), 0);
}

TEST_F(QuorvexRun, EnterAloneAtTheOutputPromptIsACreateFault) {
  put("in.txt", "data");
  // Unlike an empty input name or key, an empty output name is not refused at its prompt.
  EXPECT_EQ(run("in.txt\rkey\r\r"), 1);
  EXPECT_EQ(rows()[8], "create fault:           2");
}

// The plain console reading answers from a pipe and writing the transcript to a file.
class PlainRun : public QuorvexRun {
 protected:
  std::string transcript_of(const std::string& answers, int* status) {
    int in[2];
    EXPECT_EQ(::pipe(in), 0);
    // Nothing reads the pipe yet, so the answers must fit in its buffer or this write would block.
    EXPECT_TRUE(write_all(in[1], answers));
    ::close(in[1]);
    const int out = ::open("transcript", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    {
      PlainConsole console(in[0], out);
      PosixFiles files;
      *status = QUORVEX(console, files);
    }
    ::close(in[0]);
    ::close(out);
    const std::string text = get("transcript");
    fs::remove("transcript");
    return text;
  }
};

TEST_F(PlainRun, TheTranscriptReadsLikeTheScreen) {
  put("in.txt", "plain data");
  int status = -1;
  // The \r\n counts as one line end; otherwise the key would be read as empty and refused.
  const std::string text = transcript_of("in.txt\r\nsecret\nout.bin\n", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text, "\n\n" + std::string(kBanner) +
                      "\n\n          In:   in.txt\n          Var:  ******\n          Out:  out.bin"
                      "\n          ... Working\n          Output file created successfully.\n");
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(get("out.bin"), CRYPT("plain data", "secret"));
}

TEST_F(PlainRun, TheEndOfInputEndsTheAnswerBeingRead) {
  put("in.txt", "x");
  int status = -1;
  // The key is ended by the end of input instead of a line end, yet it is accepted.
  EXPECT_EQ(transcript_of("in.txt\nkey", &status).substr(0, 2), "\n\n");
  EXPECT_EQ(status, 1);  // the output name is empty: a create fault
  EXPECT_TRUE(transcript_of("in.txt\n", &status).ends_with(std::string(kKeyRefused)));
  EXPECT_EQ(status, 0);
}

TEST_F(PlainRun, AnAnswerKeepsItsFirst255Characters) {
  int status = -1;
  const std::string text = transcript_of(std::string(300, 'n') + "\n", &status);
  // The line end right after 255 letters shows that the other 45 of the 300 are dropped.
  EXPECT_NE(text.find("In:   " + std::string(255, 'n') + "\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvex
