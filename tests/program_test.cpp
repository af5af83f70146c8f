#include "console/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <new>
#include <string>

#include "temp_folder.h"

namespace quorvex {
namespace {

// Runs a whole program through run_program with standard input read from `answers` and
// standard output kept in a file: plain mode, as from a pipe.
class ProgramRun : public testing::TempFolderTest {
 protected:
  int run(const EntryProcedure& entry, const std::string& answers) {
    testing::write_all("answers", answers);
    const int in = ::open("answers", O_RDONLY);
    const int out = ::open("transcript", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int saved_in = ::dup(STDIN_FILENO);
    const int saved_out = ::dup(STDOUT_FILENO);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    const int status = run_program(entry);
    ::dup2(saved_in, STDIN_FILENO);
    ::dup2(saved_out, STDOUT_FILENO);
    for (int fd : {in, out, saved_in, saved_out}) ::close(fd);
    transcript = testing::read_all("transcript");
    return status;
  }
  std::string transcript;
};

TEST_F(ProgramRun, AnEscapingErrorRaisesAnAlertAndRetryRunsTheProcedureAgain) {
  int attempts = 0;
  const auto entry = [&](Console& console, AlertFacility&) {
    console.line_output({"attempt", static_cast<long long>(++attempts)});
    if (attempts == 1) throw std::bad_alloc();
    return 5;
  };
  EXPECT_EQ(run(entry, "r\n"), 5);
  EXPECT_EQ(attempts, 2);
  // Without a terminal the alert is plain lines: the alert window needs the screen.
  EXPECT_EQ(transcript,
            "\nattempt          1\nOut of memory\n  1) Quit\n  2) Retry\n  Choice (1-2): r\n"
            "\nattempt          2\n");
}

TEST_F(ProgramRun, QuitEndsWithStatusOneAndTheEndOfInputQuitsToo) {
  const auto entry = [](Console&, AlertFacility&) -> int { throw std::runtime_error("Broken"); };
  EXPECT_EQ(run(entry, "1\n"), 1);
  EXPECT_NE(transcript.find("\nBroken\n  1) Quit\n  Choice (1-1): 1\n"), std::string::npos);
  EXPECT_EQ(run(entry, ""), 1);  // cancelled with no more input: not raised forever
}

}  // namespace
}  // namespace quorvex
