// The real quorvex-alert binary without a terminal: its usage errors and the answers of its
// plain form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binary_run.h"

namespace quorvex::testing {
namespace {

using AlertRun = BinaryTest;

Spawn alert_run(std::vector<std::string> arguments, std::string input) {
  Spawn spawn;
  spawn.argv = {alert_binary()};
  spawn.argv.insert(spawn.argv.end(), arguments.begin(), arguments.end());
  spawn.input = std::move(input);
  return spawn;
}

// A colour specification that cannot be read would be drawn black on black: it is a usage error
// that names the pair it cannot read. Readable ones show the alert.
TEST_F(AlertRun, AnUnreadableColourIsAUsageErrorNamingThePair) {
  const struct {
    const char* colours;
    const char* bad;  // null: readable
  } cases[] = {
      {"ZZZ/QQ", "ZZZ/QQ"},  {"/", "/"},
      {"%%/$$", "%%/$$"},    {"W+/R, XY/B", "XY/B"},
      {"W/", "W/"},          {"+/R", "+/R"},
      {"W/R/B", "W/R/B"},    {"W+/R, W+/B", nullptr},
      {"b/w,w+/r", nullptr}, {"RG+/B, N/W", nullptr},
      {"W", nullptr},        {", N/W", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colours);
    const Outcome outcome = run(alert_run({"--color", c.colours, "Message", "Yes", "No"}, "2\n"));
    if (c.bad != nullptr) {
      EXPECT_EQ(outcome.status, 255);
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err, std::string("quorvex-alert: --color: cannot read the colour pair \"") +
                                 c.bad + "\" (try --help)\n");
    } else {
      EXPECT_EQ(outcome.status, 2) << outcome.err;
      EXPECT_EQ(outcome.err, "");
    }
  }
}

// An answer that names no choice asks again: a number past the choices (one that wraps round
// to 1 in 32 bits among them), 0, digits with more after them. A number or a first character
// that names one takes it.
TEST_F(AlertRun, APlainAnswerThatNamesNoChoiceAsksAgain) {
  const struct {
    const char* answer;
    int status;  // the choice taken by the answer, or 0 when the end of input after it cancels
  } cases[] = {
      {"4294967297", 0}, {"3", 0}, {"0", 0}, {"2abc", 0},   {"-1", 0}, {" 2", 0},
      {"02", 2},         {"2", 2}, {"n", 2}, {"No way", 2}, {"y", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const Outcome outcome =
        run(alert_run({"Continue?", "Yes", "No"}, std::string(c.answer) + "\n"));
    EXPECT_EQ(outcome.status, c.status);
    const std::string prompt = "  Choice (1-2): ";
    const std::string asked = prompt + c.answer + "\n" + (c.status == 0 ? prompt + "\n" : "");
    EXPECT_EQ(outcome.out, "\nContinue?\n  1) Yes\n  2) No\n" + asked);
  }
}

}  // namespace
}  // namespace quorvex::testing
