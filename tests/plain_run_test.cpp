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

}  // namespace
}  // namespace quorvex::testing
