#include "alert/alert_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "alert/alert.h"
#include "console/screen_console.h"
#include "console_doubles.h"
#include "screen_text.h"

namespace quorvex {
namespace {

using Opt = std::optional<std::string_view>;

// The request the alert facility would hand the window: the choices up to the first absent one.
AlertRequest request(std::string_view message, std::string_view first, Opt second = {},
                     Opt third = {}, Opt fourth = {}, Opt colour = {}) {
  AlertRequest made{std::string(message), {std::string(first)}, {}};
  for (const Opt& next : {second, third, fourth}) {
    if (!next) break;
    made.choices.emplace_back(*next);
  }
  if (colour) made.colour = parse_colours(*colour);
  return made;
}

const Attr kRed = make_attr(7, 4, true);
const Attr kBlue = make_attr(7, 1, true);

// Runs the alert window on an 80 by 25 screen with the keys given, keeping the last screen shown
// while the window was open.
struct MenuRun {
  explicit MenuRun(std::string_view keys_typed, bool colour = true)
      : keys(keys_typed),
        view([this](const Screen& s) { shown.emplace(s); }),
        console(25, 80, keys, &view, colour) {}

  int run(std::string_view message, std::string_view first, Opt second = {}, Opt third = {},
          Opt fourth = {}, Opt colour = {}) {
    return show_alert(console, request(message, first, second, third, fourth, colour));
  }
  // Rows first to last of the last screen shown, as a picture (see testing::picture).
  std::string picture(int first, int last) const { return testing::picture(*shown, first, last); }
  // Their colours: s the standard colour, e the enhanced one, unless a legend is given.
  std::string colours(int first, int last,
                      std::initializer_list<std::pair<char, Attr>> legend = {{'s', kRed},
                                                                             {'e', kBlue}}) const {
    return testing::colour_map(*shown, first, last, legend);
  }

  ScriptedKeys keys;
  ShowEach view;
  ScreenConsole console;
  std::optional<Screen> shown;
};

TEST(AlertWindow, OneLineMessageWithQuitAndRetry) {
  MenuRun m("\r");
  EXPECT_EQ(m.run("Disk not ready", "Quit", "Retry"), 1);
  // Rows 9 to 15: the frame on rows 10 and 14, columns 31 and 48.
  EXPECT_EQ(m.picture(9, 15), R"(

                               ┌────────────────┐
                               │ Disk not ready │
                               │                │
                               │ Quit   Retry   │
                               └────────────────┘

)");
  // The window in the standard colour, the current choice in the enhanced one.
  EXPECT_EQ(m.colours(9, 15), R"(

                               ssssssssssssssssss
                               ssssssssssssssssss
                               ssssssssssssssssss
                               sseeeessssssssssss
                               ssssssssssssssssss

)");
}

// A change of the screen's size while the menu waits lays the window out again, centred on the
// new size, with the choice that was current still current; the old window leaves no trace, and
// the key that follows still picks.
TEST(AlertWindow, ResizeLaysTheWindowOutAgain) {
  std::optional<Screen> shown;
  ScriptedKeys keys(
      std::vector<KeyEvent>{Key{KeyCode::kRight, {}}, Resize{{12, 40}}, Key{KeyCode::kEnter, {}}});
  ShowEach view([&shown](const Screen& s) { shown.emplace(s); });
  ScreenConsole console(25, 80, keys, &view);
  EXPECT_EQ(show_alert(console, request("Disk not ready", "Quit", "Retry")), 2);
  // The display took the new size once, to draw everything again.
  EXPECT_EQ(view.resizes, 1);
  EXPECT_EQ(view.last_resize, (ScreenSize{12, 40}));
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->rows(), 12);
  ASSERT_EQ(shown->columns(), 40);
  // The frame's top left corner at row 3, column 11: (11 - 4) / 2 and (39 - 17) / 2, cut.
  EXPECT_EQ(testing::picture(*shown, 0, 11), R"(



           ┌────────────────┐
           │ Disk not ready │
           │                │
           │ Quit   Retry   │
           └────────────────┘




)");
  // Retry, made current before the resize, is current still.
  EXPECT_EQ(testing::colour_map(*shown, 0, 11, {{'s', kRed}, {'e', kBlue}}), R"(



           ssssssssssssssssss
           ssssssssssssssssss
           ssssssssssssssssss
           ssssssssseeeeessss
           ssssssssssssssssss




)");
  EXPECT_EQ(console.screen().open_windows(), 0);
  EXPECT_EQ(testing::row_text(console.screen(), 4), "");
}

TEST(AlertWindow, FiveCharacterMessageWithTheOkChoice) {
  MenuRun m("\r");
  EXPECT_EQ(m.run("Saved", "Ok"), 1);
  EXPECT_EQ(m.picture(9, 15), R"(

                                   ┌───────┐
                                   │ Saved │
                                   │       │
                                   │  Ok   │
                                   └───────┘

)");
}

TEST(AlertWindow, TheWindowLeavesNothingBehind) {
  MenuRun m("\x1b[C\r");
  m.console.line_output({"text under the window"});
  m.console.open_window(2, 2, 6, 20);  // the caller's own window stays selected
  m.console.set_colour(parse_colours("G/N, N/G"));
  m.console.set_cursor(1, 3);
  const Grid grid = m.console.screen().grid();
  const WindowState state = m.console.screen().state();
  EXPECT_EQ(m.run("Line one;Line two", "Yes", "No", {}, {}, "B/W, W/B"), 2);
  EXPECT_EQ(m.console.screen().grid(), grid);
  EXPECT_EQ(m.console.screen().state(), state);
  EXPECT_EQ(m.console.selected_window(), 1);
  EXPECT_EQ(m.console.screen().open_windows(), 1);
  // While it was open: centred on the whole screen, not in the caller's window.
  EXPECT_EQ(m.picture(0, 15), R"(

text under the window







                                  ┌──────────┐
                                  │ Line one │
                                  │ Line two │
                                  │          │
                                  │ Yes   No │
                                  └──────────┘

)");
}

TEST(AlertWindow, MenuKeysGiveTheirChoice) {
  const struct {
    const char* keys;
    int result;
  } cases[] = {
      {"\r", 1},
      {"\x1b[C\r", 2},
      {"\x1b[B\x1b[B\r", 3},
      {"\x1b[C\x1b[C\x1b[C\x1b[C\r", 3},  // stops at the last
      {"\x1b[D\r", 1},                    // stops at the first
      {"\x1b[A\x1b[A\r", 1},              // Up too
      {"\x1b[C\x1b[A\r", 1},
      {"\x1b[F\r", 3},
      {"\x1b[F\x1b[H\r", 1},
      {"\x1b[C\x1b[5~", 2},
      {"\x1b[F\x1b[6~", 3},
      {"\x1b", 0},
      {"\x1b[C\x1b", 0},
      {"r", 2},
      {"R", 2},
      {"i", 3},            // leading blanks of " Ignore" are skipped
      {"xq", 1},           // a letter no choice begins with is ignored
      {"\x1b[Fq", 1},      // a letter takes its choice wherever the current one is
      {"\x1b[M#RD\r", 1},  // the bytes of a mouse report are no letters
      {"", 0},             // the end of input cancels
  };
  for (const auto& c : cases) {
    MenuRun m(c.keys);
    EXPECT_EQ(m.run("Disk not ready", "Quit", "Retry", " Ignore"), c.result)
        << ::testing::PrintToString(std::string(c.keys));
  }
}

// Each picture shows the rows from the one above the frame to the one below it.
TEST(AlertWindow, GeometryEdgeCases) {
  const struct {
    const char* name;
    const char* message;
    std::vector<Opt> choices;
    int first;            // the picture's first row
    const char* picture;  // rows first to first + testing::picture_height(picture) - 1
  } cases[] = {
      {"separators only", ";;;", {"Ok"}, 9, R"(

                                     ┌────┐
                                     │    │
                                     │ Ok │
                                     └────┘

)"},
      {"doubled and outer separators", ";ab;;cd;", {"Ok"}, 8, R"(

                                     ┌────┐
                                     │ ab │
                                     │ cd │
                                     │    │
                                     │ Ok │
                                     └────┘

)"},
      {"a line of blanks", "abc;   ;def", {"Ok"}, 8, R"(

                                    ┌─────┐
                                    │ abc │
                                    │     │
                                    │ def │
                                    │     │
                                    │ Ok  │
                                    └─────┘

)"},
      {"trailing blanks widen but are not shown", "ab    ", {"Ok"}, 9, R"(

                                   ┌────────┐
                                   │   ab   │
                                   │        │
                                   │  Ok    │
                                   └────────┘

)"},
      {"odd spare: the extra blank goes right", "abc;abcdef", {"Ok"}, 8, R"(

                                   ┌────────┐
                                   │  abc   │
                                   │ abcdef │
                                   │        │
                                   │  Ok    │
                                   └────────┘

)"},
      {"even spare: choices one column left of a line", "abcd", {"Ok"}, 9, R"(

                                    ┌──────┐
                                    │ abcd │
                                    │      │
                                    │ Ok   │
                                    └──────┘

)"},
      {"odd spare: choices where a line starts", "abcde", {"Ok"}, 9, R"(

                                   ┌───────┐
                                   │ abcde │
                                   │       │
                                   │  Ok   │
                                   └───────┘

)"},
      {"the choice row is the widest", "abc", {"Ok", "No"}, 9, R"(

                                  ┌─────────┐
                                  │   abc   │
                                  │         │
                                  │ Ok   No │
                                  └─────────┘

)"},
      {"more than four choices", "m", {"A", "B", "C", "D", "E"}, 9, R"(

                               ┌───────────────┐
                               │       m       │
                               │               │
                               │ A   B   C   D │
                               └───────────────┘

)"},
      {"an empty second choice ends the list", "m", {"First", "", "Third"}, 9, R"(

                                   ┌───────┐
                                   │   m   │
                                   │       │
                                   │ First │
                                   └───────┘

)"},
      {"an empty first choice with a second", "m", {"", "Two"}, 9, R"(

                                   ┌────────┐
                                   │   m    │
                                   │        │
                                   │    Two │
                                   └────────┘

)"},
      {"two lines, odd spare width", "Disk not ready;Check the drive", {"Quit", "Retry"}, 8, R"(

                              ┌─────────────────┐
                              │ Disk not ready  │
                              │ Check the drive │
                              │                 │
                              │  Quit   Retry   │
                              └─────────────────┘

)"},
      {"no choices", "m", {}, 9, R"(

                                     ┌────┐
                                     │ m  │
                                     │    │
                                     │ Ok │
                                     └────┘

)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKeys keys("\r");
    std::optional<Screen> shown;
    ShowEach view([&](const Screen& s) { shown.emplace(s); });
    ScreenConsole console(25, 80, keys, &view);
    AlertFacility alerts(console, false);
    alerts.install([&console](const AlertRequest& r) { return show_alert(console, r); });
    ASSERT_EQ(alerts.alert(c.message, c.choices), 1);
    ASSERT_TRUE(shown);
    const int last = c.first + testing::picture_height(c.picture) - 1;
    EXPECT_EQ(testing::picture(*shown, c.first, last), c.picture);
  }
}

// On screens too small for the window, the window is cut to the screen, the cursor shown while
// it waits stays on the screen (on a single column the margins leave the area no columns, past
// the screen's edge), and the screen comes back whole.
TEST(AlertWindow, OnTinyScreensTheCursorStaysOnTheScreen) {
  const struct { int rows, columns; } sizes[] = {{1, 1}, {25, 1}, {2, 1}, {1, 2}, {3, 3}, {1, 80}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
    ScriptedKeys keys("\x1b[C\r");
    std::vector<std::pair<int, int>> cursors;
    ShowEach view([&cursors](const Screen& s) {
      cursors.emplace_back(s.cursor_screen_row(), s.cursor_screen_column());
    });
    ScreenConsole console(size.rows, size.columns, keys, &view);
    const Grid before = console.screen().grid();
    EXPECT_EQ(show_alert(console, request("Disk not ready", "Quit", "Retry")), 2);
    ASSERT_FALSE(cursors.empty());
    for (const auto& [row, column] : cursors) {
      EXPECT_TRUE(row >= 0 && row < size.rows && column >= 0 && column < size.columns)
          << "cursor at " << row << "," << column;
    }
    EXPECT_EQ(console.screen().grid(), before);
  }
}

TEST(AlertWindow, ALineWiderThanTheScreenIsCutAtTheRightInnerEdge) {
  MenuRun m("\r");
  const std::string wide(100, 'w');
  EXPECT_EQ(m.run(wide + "END", "Ok"), 1);
  EXPECT_EQ(m.picture(10, 14), R"(
┌──────────────────────────────────────────────────────────────────────────────┐
│ wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww │
│                                                                              │
│                                     Ok                                       │
└──────────────────────────────────────────────────────────────────────────────┘
)");
}

TEST(AlertWindow, AMessageTallerThanTheScreenShowsItsFirstLinesAboveTheChoices) {
  MenuRun m("\r");
  std::string message;
  for (int i = 0; i < 30; ++i) message += "line" + std::to_string(i) + ";";
  EXPECT_EQ(m.run(message, "Ok"), 1);
  // The blank row and the choice row stay inside the frame; the lines that do not fit are cut.
  EXPECT_EQ(m.picture(0, 24), R"(
                                   ┌────────┐
                                   │ line0  │
                                   │ line1  │
                                   │ line2  │
                                   │ line3  │
                                   │ line4  │
                                   │ line5  │
                                   │ line6  │
                                   │ line7  │
                                   │ line8  │
                                   │ line9  │
                                   │ line10 │
                                   │ line11 │
                                   │ line12 │
                                   │ line13 │
                                   │ line14 │
                                   │ line15 │
                                   │ line16 │
                                   │ line17 │
                                   │ line18 │
                                   │ line19 │
                                   │ line20 │
                                   │        │
                                   │  Ok    │
                                   └────────┘
)");
}

TEST(AlertWindow, MonochromeDisplaysUseBlackOnWhite) {
  MenuRun m("\r", false);
  m.run("Mono", "Ok");
  // b black on white, w white on black.
  EXPECT_EQ(m.colours(9, 15, {{'b', make_attr(0, 7, false)}, {'w', make_attr(7, 0, false)}}), R"(

                                    bbbbbbbb
                                    bbbbbbbb
                                    bbbbbbbb
                                    bbwwbbbb
                                    bbbbbbbb

)");
  MenuRun given("\r", false);
  given.run("Mono", "Ok", {}, {}, {}, "G/N, N/G");  // a given colour holds on any display
  // g green on black, k black on green.
  EXPECT_EQ(given.colours(9, 15, {{'g', make_attr(2, 0, false)}, {'k', make_attr(0, 2, false)}}),
            R"(

                                    gggggggg
                                    gggggggg
                                    gggggggg
                                    ggkkgggg
                                    gggggggg

)");
}

// A message line of CJK text: its columns, not its characters, size and centre the window.
TEST(AlertWindow, WideCharactersCountTwoColumns) {
  MenuRun m("\r");
  // Eight characters, sixteen columns: the window is 20 wide, columns 30 to 49, rows 9 to 14.
  EXPECT_EQ(m.run("日本語のテキスト;ab", "Ok", "No"), 1);
  EXPECT_EQ(m.picture(8, 15), R"(

                              ┌──────────────────┐
                              │ 日本語のテキスト │
                              │        ab        │
                              │                  │
                              │     Ok   No      │
                              └──────────────────┘

)");
  // A wide character that would straddle the inner edge of a window cut to the screen is left
  // out, and the frame stays in line.
  MenuRun cut("\r");
  std::string wide = "x";
  for (int i = 0; i < 40; ++i) wide += "日";
  EXPECT_EQ(cut.run(wide, "Ok"), 1);
  EXPECT_EQ(cut.picture(10, 12), R"(
┌──────────────────────────────────────────────────────────────────────────────┐
│ x日日日日日日日日日日日日日日日日日日日日日日日日日日日日日日日日日日日日日  │
│                                                                              │
)");
}

// A menu letter takes the first choice that begins with it, case ignored by Unicode case
// folding, leading spaces and Tabs skipped.
TEST(AlertWindow, MenuLettersFoldCaseBeyondAscii) {
  const struct {
    const char* keys;
    int result;
  } cases[] = {
      {"é", 1}, {"É", 1}, {"z", 2},          // "\tZéro": the Tab is skipped
      {"ω", 3}, {"Ω", 3}, {"\x1b[Fe\r", 3},  // "e" begins none
  };
  for (const auto& c : cases) {
    MenuRun m(c.keys);
    EXPECT_EQ(m.run("m", "Élan", "\tZéro", " Ωmega"), c.result)
        << ::testing::PrintToString(std::string(c.keys));
  }
}

// Without colours a pair shows as reverse video (a coloured background) and bold (a bright
// foreground). When the two pairs given would look the same that way, the current choice is
// drawn in reverse video against the standard colour, so that it is still seen.
TEST(AlertWindow, MonochromeKeepsTheCurrentChoiceVisible) {
  // How each cell of the window looks without colours: R reverse and bold, r reverse video,
  // b bold, - neither.
  auto looks = [](const MenuRun& m) {
    std::string text;
    for (int r = 10; r <= 14; ++r) {
      text += '\n';
      for (int c = 31; c <= 48; ++c) {
        const MonochromeLook look = monochrome_look(m.shown->grid().at(r, c).attr);
        text += look.reverse ? (look.bold ? 'R' : 'r') : (look.bold ? 'b' : '-');
      }
    }
    return text + '\n';
  };
  const struct {
    const char* colour;
    const char* looks;
  } cases[] = {
      // Bright white on red and on blue look alike: the current choice loses the reverse video.
      {"W+/R, W+/B", R"(
RRRRRRRRRRRRRRRRRR
RRRRRRRRRRRRRRRRRR
RRRRRRRRRRRRRRRRRR
RRRRRRRRRbbbbbRRRR
RRRRRRRRRRRRRRRRRR
)"},
      // Green and blue on black look alike: the current choice takes reverse video.
      {"G/N, B/N", R"(
------------------
------------------
------------------
---------rrrrr----
------------------
)"},
      // Pairs that look different already keep their looks.
      {"W/R, W+/R", R"(
rrrrrrrrrrrrrrrrrr
rrrrrrrrrrrrrrrrrr
rrrrrrrrrrrrrrrrrr
rrrrrrrrrRRRRRrrrr
rrrrrrrrrrrrrrrrrr
)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colour);
    MenuRun m("\x1b[C\r", false);
    EXPECT_EQ(m.run("Disk not ready", "Quit", "Retry", {}, {}, c.colour), 2);
    EXPECT_EQ(looks(m), c.looks);
  }
  // On a colour display the pairs stand as given.
  MenuRun colour("\x1b[C\r");
  colour.run("Disk not ready", "Quit", "Retry", {}, {}, "W+/R, W+/B");
  EXPECT_EQ(colour.colours(13, 13), "\n                               ssssssssseeeeessss\n");
}

// The cursor is hidden while the menu waits and shown again once it returns.
TEST(AlertWindow, TheCursorIsHiddenWhileTheMenuWaits) {
  ScriptedKeys keys("\x1b[C\r");
  std::vector<bool> visible;
  ShowEach view([&visible](const Screen& s) { visible.push_back(s.cursor_visible()); });
  ScreenConsole console(25, 80, keys, &view);
  EXPECT_EQ(show_alert(console, request("Disk not ready", "Quit", "Retry")), 2);
  EXPECT_EQ(visible, (std::vector<bool>{false, false}));
  EXPECT_TRUE(console.screen().cursor_visible());
}

// Where the terminal cannot hide its cursor it shows it where the screen says it rests: on no
// letter of a choice or of the message, whichever choice is current, also after a resize. Each
// case: the window's texts and the keys; every screen shown while the menu waits is checked.
TEST(AlertWindow, TheHiddenCursorRestsOnNoLetter) {
  struct Case {
    const char* name;
    std::string_view message, first;
    Opt second, third;
    std::vector<KeyEvent> keys;
  };
  const Key right{KeyCode::kRight, {}}, end{KeyCode::kEnd, {}}, home{KeyCode::kHome, {}},
      enter{KeyCode::kEnter, {}};
  const Case cases[] = {
      {"three choices, every move",
       "Disk not ready",
       "Quit",
       "Retry",
       "Default",
       {right, right, home, end, enter}},
      // The last choice ends at the last inner column: the cursor rests on the frame.
      {"choice row as wide as the window", "Short", "Quit", "Retry", {}, {right, enter}},
      {"wide characters", "日本", "日本語", "Ok", {}, {right, enter}},
      {"an empty first choice", "Pick", "", "Next", {}, {right, enter}},
      {"after a resize",
       "Disk not ready",
       "Quit",
       "Retry",
       {},
       {right, Resize{{12, 40}}, Resize{{25, 80}}, Resize{{5, 20}}, enter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKeys keys(c.keys);
    int checked = 0;
    ShowEach view([&](const Screen& s) {
      if (s.cursor_visible() || s.open_windows() == 0) return;
      ++checked;
      const Cell& under = s.grid().at(s.terminal_cursor_row(), s.terminal_cursor_column());
      EXPECT_TRUE(under.ch == U' ' ||
                  std::u32string_view(U"┌─┐│┘└").find(under.ch) != std::u32string_view::npos)
          << "the cursor at " << s.terminal_cursor_row() << "," << s.terminal_cursor_column()
          << " covers U+" << std::hex << static_cast<unsigned>(under.ch);
    });
    ScreenConsole console(25, 80, keys, &view);
    show_alert(console, request(c.message, c.first, c.second, c.third));
    EXPECT_GT(checked, 0);
  }
}

// On the first worked example it rests just after Quit, then just after Retry.
TEST(AlertWindow, TheHiddenCursorRestsAfterTheCurrentChoice) {
  ScriptedKeys keys("\x1b[C\r");
  std::vector<std::pair<int, int>> rests;
  ShowEach view([&rests](const Screen& s) {
    rests.emplace_back(s.terminal_cursor_row(), s.terminal_cursor_column());
  });
  ScreenConsole console(25, 80, keys, &view);
  EXPECT_EQ(show_alert(console, request("Disk not ready", "Quit", "Retry")), 2);
  EXPECT_EQ(rests, (std::vector<std::pair<int, int>>{{13, 37}, {13, 45}}));
}

}  // namespace
}  // namespace quorvex
