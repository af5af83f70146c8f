// The real quorvex binary in plain mode, its answers piped in: what it creates, what it reads of
// its input, and what it writes of the answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "binary_run.h"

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

// A key of one byte would leave the data as it is: it is refused on the line after the key,
// before any file is opened, and the run ends with status 0. A blank one is no value at all.
TEST_F(PlainRun, AKeyOfOneByteIsRefusedBeforeAnyFileIsOpened) {
  const struct {
    const char* key;
    std::string_view message;
  } cases[] = {{"k", kKeyTooShort}, {"~", kKeyTooShort}, {" ", kKeyRefused}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    put("in.bin", pseudo_random(2000, 3));
    Spawn spawn = quorvex_run(answers("in.bin", c.key, "out.bin"));
    // An open of the input would fail, and the log would say so.
    inject(spawn, "in.bin", "open@1=EIO");
    const Outcome outcome = run(spawn);
    EXPECT_EQ(outcome.out, dialogue("in.bin", "*") + "\n" + std::string(c.message));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_FALSE(fs::exists(path("fired.log"))) << "a file was opened";
    EXPECT_FALSE(fs::exists(path("out.bin")));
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

}  // namespace
}  // namespace quorvex::testing
