/*
 * Checks alerts from request to answer: how choices are normalised, when nothing is shown, and
 * what answers, an installed presenter or the plain-line prompt. Scripted keys drive a 25 by 80
 * console, so the cases compare returned numbers, presenter calls and screen text. An empty
 * optional means that no alert was shown, while 0 means that the input ended without a valid
 * choice.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "alert/alert.h"
#include "alert/alert_window.h"
#include "console/screen_console.h"
#include "console_doubles.h"
#include "screen_text.h"

namespace quorvex {
namespace {

using Opt = std::optional<std::string_view>;

TEST(AlertFacility, RequestsAreNormalisedForThePresenter) {
  using V = std::vector<Opt>;
  // No choices, or an empty first one, give a lone Ok, while an omitted first one stays as an
  // empty label. A later empty choice ends the list, so C is lost after it, and a fifth choice is
  // dropped.
  const struct {
    V choices;
    std::optional<ColourSetting> colour;
    AlertRequest request;
  } cases[] = {
      {V{}, {}, {"m", {"Ok"}, {}}},
      {V{"", ""}, {}, {"m", {"Ok"}, {}}},
      {V{std::nullopt, "B"}, {}, {"m", {"", "B"}, {}}},
      {V{"A", "", "C"}, {}, {"m", {"A"}, {}}},
      {V{"A", "B", "C", "D", "E"}, {}, {"m", {"A", "B", "C", "D"}, {}}},
      {V{"A"}, parse_colours("W/B"), {"m", {"A"}, parse_colours("W/B")}},
  };
  for (const auto& c : cases) EXPECT_EQ(make_alert_request("m", c.choices, c.colour), c.request);
}

TEST(AlertFacility, EmptyMessagesAndSwitchedOffAlertsShowNothing) {
  ScriptedKeys keys("\r");
  ScreenConsole console(25, 80, keys);
  int calls = 0;
  AlertFacility on(console, false);
  on.install([&](const AlertRequest&) { return ++calls; });
  EXPECT_EQ(on.alert("", std::vector<Opt>{"A"}), std::nullopt);
  AlertFacility off(console, true);
  off.install([&](const AlertRequest&) { return ++calls; });
  EXPECT_EQ(off.alert("message", std::vector<Opt>{"A"}), std::nullopt);
  // Both presenters share this counter, so zero shows that neither was reached.
  EXPECT_EQ(calls, 0);
}

TEST(AlertFacility, TheEnvironmentSwitchesAlertsOffWhenSetAndNotEmpty) {
  ::unsetenv("QUORVEX_NOALERT");
  EXPECT_FALSE(alerts_switched_off_by_environment());
  ::setenv("QUORVEX_NOALERT", "", 1);
  EXPECT_FALSE(alerts_switched_off_by_environment());
  ::setenv("QUORVEX_NOALERT", "1", 1);
  EXPECT_TRUE(alerts_switched_off_by_environment());
  ::unsetenv("QUORVEX_NOALERT");
}

TEST(AlertFacility, AnAlertDuringTheWindowIsAnsweredOneAtOnce) {
  // Right arrow, then Enter: the second of the two choices, hence the outer answer 2.
  ScriptedKeys keys("\x1b[C\r");
  std::optional<Screen> shown;
  ShowEach view([&](const Screen& s) { shown.emplace(s); });
  ScreenConsole console(25, 80, keys, &view);
  AlertFacility alerts(console, false);
  std::optional<int> inner;
  std::optional<Grid> before_inner, after_inner;
  alerts.install([&](const AlertRequest& call) {
    // A run-time error while the window is shown raises a second alert.
    const int result = show_alert(console, call);
    before_inner = console.screen().grid();
    inner = alerts.alert("nested", std::vector<Opt>{"X", "Y"});
    after_inner = console.screen().grid();
    return result;
  });
  EXPECT_EQ(alerts.alert("outer", std::vector<Opt>{"A", "B"}), 2);
  EXPECT_EQ(inner, 1);
  // Equal grids show that the nested alert drew nothing over the open window.
  EXPECT_EQ(before_inner, after_inner);
  EXPECT_FALSE(alerts.busy());
}

TEST(AlertFacility, WithoutAPresenterTheAlertIsPlainLines) {
  // zz matches neither a number nor a choice's letter, so the prompt is repeated; r then picks
  // Retry.
  ScriptedKeys keys("zz\rr\r");
  ScreenConsole console(25, 80, keys);
  AlertFacility alerts(console, false);
  EXPECT_EQ(alerts.alert("Disk not ready;Check it", std::vector<Opt>{"Quit", "Retry"}), 2);
  EXPECT_EQ(testing::picture(console.screen(), 0, 7), R"(

Disk not ready
Check it
  1) Quit
  2) Retry
  Choice (1-2): zz
  Choice (1-2): r

)");
  EXPECT_EQ(console.screen().cursor_screen_row(), 7);
}

TEST(AlertFacility, PlainAnswersByNumberLetterEnterAndEndOfInput) {
  // There are four choices, so 9 and 5 are both refused and the keys run out, which gives 0 just
  // as no input does. Enter alone takes the first choice.
  const struct {
    const char* keys;
    int result;
  } cases[] = {{"2\r", 2}, {"q\r", 1},    {"\r", 1}, {"9\r5\r", 0},
               {"", 0},    {"élan\r", 3}, {"Z\r", 4}};
  for (const auto& c : cases) {
    ScriptedKeys keys(c.keys);
    ScreenConsole console(25, 80, keys);
    AlertFacility alerts(console, false);
    // The letter rule of the window: case folded beyond ASCII, leading Tabs skipped.
    EXPECT_EQ(alerts.alert("m", std::vector<Opt>{"Quit", "Retry", "Élan", "\tzéro"}), c.result)
        << c.keys;
  }
}

}  // namespace
}  // namespace quorvex
