// The real binaries under rising address-space limits (RLIMIT_AS, as prlimit --as sets it), from
// one too small to load them to one they complete in. Under every limit a run must end in one
// of four ways: it cannot load (the dynamic loader says so, status 127), it completes, it shows
// the alert for the error, or, when not even that can be shown, it writes one line naming the
// error on standard error; the last two end with status 1. A failure leaves no output behind,
// and in a terminal the terminal is as it was found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "binary_run.h"
#include "terminal_run.h"

namespace quorvex::testing {
namespace {

namespace fs = std::filesystem;

constexpr rlim_t kKiB = 1024;
constexpr rlim_t kFirstLimit = 1024 * kKiB;
constexpr rlim_t kLastLimit = 256 * 1024 * kKiB;
// The sweep ends once this many limits in a row completed.
constexpr int kCompletedInARow = 24;

// How one run ended.
enum class Ending { kCannotLoad, kCompleted, kAlert, kLine, kOther };

const char* name(Ending ending) {
  switch (ending) {
    case Ending::kCannotLoad:
      return "cannot load";
    case Ending::kCompleted:
      return "completed";
    case Ending::kAlert:
      return "alert";
    case Ending::kLine:
      return "one line on standard error";
    case Ending::kOther:
      break;
  }
  return "other";
}

// One line naming the error: "PROGRAM: DESCRIPTION".
bool one_error_line(const std::string& err, const std::string& program) {
  return err.size() > program.size() + 3 && err.starts_with(program + ": ") &&
         err.find('\n') == err.size() - 1;
}

// The loader's own failure, before the program runs: status 127, nothing on standard output.
bool cannot_load(const Outcome& outcome) {
  return outcome.status == 127 && outcome.out.empty() && !outcome.err.empty();
}

// The loader's other failure, at the edge above the limits that it cannot map the libraries in:
// glibc's loader ends by SIGSEGV when its thread-local storage cannot be allocated (init_tls),
// before the program runs, so nothing is written. Counted as the loader's only right after a
// limit the loader failed under, so that a crash of the program itself still fails.
bool loader_crash(const Outcome& outcome, bool after_cannot_load) {
  return after_cannot_load && outcome.status == 128 + SIGSEGV && outcome.out.empty() &&
         outcome.err.empty();
}

// What the program drew on the terminal: nothing when no control sequence came (the terminal
// echoes the keys typed before the program takes raw mode).
std::string drawn(const TerminalOutcome& outcome) {
  return outcome.shown.find('\x1b') == std::string::npos ? std::string() : outcome.shown;
}

// The same in a terminal: nothing drawn, nothing on standard error, the settings untouched.
bool loader_crash(const TerminalOutcome& outcome, bool after_cannot_load) {
  return after_cannot_load && outcome.status == 128 + SIGSEGV && outcome.err.empty() &&
         drawn(outcome).empty() && outcome.restored;
}

class MemoryLimit : public BinaryTest {
 protected:
  void SetUp() override {
    BinaryTest::SetUp();
    // AddressSanitizer reserves terabytes of address space for its shadow memory, so no limit
    // that leaves room for it tells anything about the program.
    if (kSanitized) GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
    input_ = pseudo_random(700 * 1024, 9);
    put("in.bin", input_);
  }

  // Runs the sweep: `run_at` runs the program under one limit and says how it ended. Fails on
  // an ending of no kind, and when no limit up to kLastLimit completes.
  void sweep(const std::function<Ending(rlim_t)>& run_at, rlim_t step) {
    std::map<Ending, int> seen;
    int in_a_row = 0;
    rlim_t limit = kFirstLimit;
    for (; limit <= kLastLimit && in_a_row < kCompletedInARow; limit += step) {
      fs::remove(path("out.bin"));
      const Ending ending = run_at(limit);
      after_cannot_load_ = ending == Ending::kCannotLoad;
      ++seen[ending];
      in_a_row = ending == Ending::kCompleted ? in_a_row + 1 : 0;
      if (ending == Ending::kOther || ::testing::Test::HasFailure()) {
        ADD_FAILURE() << "under a limit of " << limit / kKiB << " KiB";
        return;
      }
    }
    EXPECT_EQ(in_a_row, kCompletedInARow) << "no limit up to " << limit / kKiB << " KiB completes";
    std::string counts;
    for (const auto& [ending, count] : seen)
      counts += std::string(" ") + name(ending) + ": " + std::to_string(count) + ";";
    std::cout << "limits " << kFirstLimit / kKiB << " to " << limit / kKiB << " KiB in steps of "
              << step / kKiB << " KiB:" << counts << "\n";
  }

  std::string input_;
  bool after_cannot_load_ = true;  // the previous limit's run could not load
};

// quorvex in plain mode, its answers piped in; the end of input answers an alert (Quit).
TEST_F(MemoryLimit, PlainQuorvexLoadsCompletesAlertsOrNamesTheError) {
  sweep(
      [&](rlim_t limit) {
        Spawn spawn = quorvex_run(answers("in.bin", kKey, "out.bin"));
        spawn.address_space = limit;
        const Outcome outcome = run(spawn);
        if (cannot_load(outcome) || loader_crash(outcome, after_cannot_load_)) {
          return Ending::kCannotLoad;
        }
        if (outcome.status == 0) {
          EXPECT_EQ(outcome.out, completed("in.bin", stars(kKey), "out.bin"));
          EXPECT_TRUE(read_all(path("out.bin")) == scrambled(input_, kKey));
          return Ending::kCompleted;
        }
        if (outcome.status != 1) {
          ADD_FAILURE() << "status " << outcome.status << "\nstdout: " << outcome.out
                        << "\nstderr: " << outcome.err;
          return Ending::kOther;
        }
        EXPECT_FALSE(fs::exists(path("out.bin"))) << "a failure left an output behind";
        if (outcome.err.empty() && outcome.out.find("\n  1) Quit\n") != std::string::npos &&
            outcome.out.ends_with("  Choice (1-2): \n")) {
          return Ending::kAlert;
        }
        if (one_error_line(outcome.err, "quorvex")) return Ending::kLine;
        ADD_FAILURE() << "status 1 with neither the alert nor one line naming the error\nstdout: "
                      << outcome.out << "\nstderr: " << outcome.err;
        return Ending::kOther;
      },
      16 * kKiB);
}

// With alerts switched off, an error that the alert would have shown goes to standard error.
TEST_F(MemoryLimit, WithAlertsSwitchedOffTheErrorIsNamedOnStandardError) {
  sweep(
      [&](rlim_t limit) {
        Spawn spawn = quorvex_run(answers("in.bin", kKey, "out.bin"));
        spawn.env.push_back("QUORVEX_NOALERT=1");
        spawn.address_space = limit;
        const Outcome outcome = run(spawn);
        if (cannot_load(outcome) || loader_crash(outcome, after_cannot_load_)) {
          return Ending::kCannotLoad;
        }
        if (outcome.status == 0) return Ending::kCompleted;
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_FALSE(fs::exists(path("out.bin"))) << "a failure left an output behind";
        EXPECT_EQ(outcome.out.find("1) Quit"), std::string::npos) << "an alert was shown";
        if (one_error_line(outcome.err, "quorvex")) return Ending::kLine;
        ADD_FAILURE() << "status " << outcome.status << " without one line naming the error"
                      << "\nstdout: " << outcome.out << "\nstderr: " << outcome.err;
        return Ending::kOther;
      },
      16 * kKiB);
}

// True unless the run entered the alternate screen and did not leave it.
bool left_the_alternate_screen(const TerminalOutcome& outcome) {
  const std::size_t entered = outcome.shown.rfind("\x1b[?1049h");
  const std::size_t left = outcome.shown.rfind("\x1b[?1049l");
  return entered == std::string::npos || (left != std::string::npos && left > entered);
}

// The ending of a terminal run that did not complete: the alert was drawn (its choice "Quit"),
// or one line names the error.
Ending terminal_failure(const TerminalOutcome& outcome, const std::string& program) {
  EXPECT_EQ(outcome.status, 1) << "stderr: " << outcome.err;
  EXPECT_TRUE(outcome.restored) << "the terminal's settings were left changed";
  EXPECT_TRUE(left_the_alternate_screen(outcome));
  if (outcome.status != 1) return Ending::kOther;
  if (one_error_line(outcome.err, program)) return Ending::kLine;
  if (outcome.err.empty() && outcome.shown.find("Quit") != std::string::npos) return Ending::kAlert;
  ADD_FAILURE() << "neither the alert nor one line naming the error; stderr: " << outcome.err
                << "\nthe terminal showed: " << ::testing::PrintToString(outcome.shown);
  return Ending::kOther;
}

// quorvex in a terminal; Enter after the answers takes Quit should an alert show.
TEST_F(MemoryLimit, QuorvexInATerminalRestoresItUnderEveryLimit) {
  sweep(
      [&](rlim_t limit) {
        const TerminalOutcome outcome =
            run_in_terminal({.argv = {quorvex_binary()},
                             .folder = dir_.string(),
                             .keys = "in.bin\r" + std::string(kKey) + "\rout.bin\r\r",
                             .address_space = limit});
        if ((outcome.status == 127 && !outcome.err.empty()) ||
            loader_crash(outcome, after_cannot_load_)) {
          return Ending::kCannotLoad;
        }
        if (outcome.status == 0) {
          EXPECT_TRUE(outcome.restored) << "the terminal's settings were left changed";
          EXPECT_TRUE(read_all(path("out.bin")) == scrambled(input_, kKey));
          return Ending::kCompleted;
        }
        EXPECT_FALSE(fs::exists(path("out.bin"))) << "a failure left an output behind";
        return terminal_failure(outcome, "quorvex");
      },
      64 * kKiB);
}

// quorvex-alert on the alternate screen: "n" takes its second choice; Enter after it takes Quit
// should the error's alert show instead. The line naming an error stands after the terminal
// left the alternate screen.
TEST_F(MemoryLimit, QuorvexAlertInATerminalRestoresItUnderEveryLimit) {
  sweep(
      [&](rlim_t limit) {
        const TerminalOutcome outcome =
            run_in_terminal({.argv = {alert_binary(), "Continue?", "Yes", "No"},
                             .folder = dir_.string(),
                             .keys = "n\r",
                             .address_space = limit});
        if ((outcome.status == 127 && !outcome.err.empty()) ||
            loader_crash(outcome, after_cannot_load_)) {
          return Ending::kCannotLoad;
        }
        if (outcome.status == 2) {
          EXPECT_TRUE(outcome.restored) << "the terminal's settings were left changed";
          EXPECT_TRUE(left_the_alternate_screen(outcome));
          return Ending::kCompleted;
        }
        return terminal_failure(outcome, "quorvex-alert");
      },
      64 * kKiB);
}

}  // namespace
}  // namespace quorvex::testing
