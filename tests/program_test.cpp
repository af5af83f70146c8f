#include "alert/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "alert/alert.h"
#include "console/screen_console.h"
#include "console_doubles.h"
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

// The error handler's alerts, answered by a scripted presenter.
struct HandlerRun {
  explicit HandlerRun(std::vector<int> answers) : answers_(std::move(answers)) {
    alerts.install([this](const AlertRequest& call) {
      calls.push_back(call);
      return next < answers_.size() ? answers_[next++] : 1;
    });
  }
  ScriptedKeys keys{""};
  ScreenConsole console{25, 80, keys};
  AlertFacility alerts{console, false};
  std::vector<AlertRequest> calls;
  std::vector<int> answers_;
  std::size_t next = 0;
};

TEST(ErrorHandler, RaisesTheAlertAgainWhileTheAnswerIsZero) {
  HandlerRun h({0, 0, 1});
  const int status =
      run_guarded(h.alerts, h.console, []() -> int { throw std::runtime_error("Broken;pipe"); });
  EXPECT_EQ(status, 1);
  ASSERT_EQ(h.calls.size(), 3u);
  EXPECT_EQ(h.calls[0].message, "Broken;pipe");
  EXPECT_EQ(h.calls[0].choices, std::vector<std::string>{"Quit"});
}

TEST(ErrorHandler, RetryRunsTheProcedureAgainAndDefaultGivesItsResult) {
  HandlerRun h({2});
  int attempts = 0;
  const int status = run_guarded(h.alerts, h.console, [&]() -> int {
    if (++attempts == 1) throw std::bad_alloc();
    return 7;
  });
  EXPECT_EQ(status, 7);
  EXPECT_EQ(attempts, 2);
  ASSERT_EQ(h.calls.size(), 1u);
  EXPECT_EQ(h.calls[0].message, "Out of memory");
  EXPECT_EQ(h.calls[0].choices, (std::vector<std::string>{"Quit", "Retry"}));

  HandlerRun d({3});
  EXPECT_EQ(run_guarded(
                d.alerts, d.console, []() -> int { throw std::bad_alloc(); }, 42),
            42);
  EXPECT_EQ(d.calls[0].choices.at(2), "Default");
}

// An alert that shows nothing quits, and its error is kept for the line on standard error.
TEST(ErrorHandler, SwitchedOffAlertsQuitAndKeepTheDescription) {
  ScriptedKeys keys("");
  ScreenConsole console(25, 80, keys);
  AlertFacility off(console, true);
  UnshownError unshown;
  EXPECT_EQ(run_guarded(
                off, console, []() -> int { throw std::logic_error("x"); }, std::nullopt, &unshown),
            1);
  EXPECT_EQ(unshown.description(), "x");
}

// An alert that fails itself (no memory for the window) ends the handler with status 1 and the
// first error's description kept, instead of escaping from it.
TEST(ErrorHandler, AnAlertThatFailsItselfQuitsAndKeepsTheDescription) {
  ScriptedKeys keys("");
  ScreenConsole console(25, 80, keys);
  AlertFacility alerts(console, false);
  alerts.install([](const AlertRequest&) -> int { throw std::bad_alloc(); });
  UnshownError unshown;
  int attempts = 0;
  EXPECT_EQ(run_guarded(
                alerts, console,
                [&]() -> int {
                  ++attempts;
                  throw std::runtime_error("Disk on fire");
                },
                std::nullopt, &unshown),
            1);
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(unshown.description(), "Disk on fire");
}

}  // namespace
}  // namespace quorvex
