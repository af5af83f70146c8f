#include "console/model/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/model/attr.h"
#include "console/model/line_format.h"
#include "console/model/render.h"
#include "console/screen_console.h"
#include "console_doubles.h"
#include "screen_text.h"

namespace quorvex {
namespace {

using testing::row_text;

TEST(LineFormat, NumbersAreRightAlignedInTenOrTwentyPositions) {
  EXPECT_EQ(format_values({"write fault: ", 6LL}), "write fault:           6");
  EXPECT_EQ(format_values({"write fault: ", 6LL}).size(), 24u);
  EXPECT_EQ(format_values({}), "");
  EXPECT_EQ(format_values({"a", "b"}), "a b");
  EXPECT_EQ(format_number(999'999'999LL), " 999999999");
  EXPECT_EQ(format_number(1'000'000'000LL), std::string(10, ' ') + "1000000000");
  EXPECT_EQ(format_number(-999'999'999LL), "-999999999");
  EXPECT_EQ(format_number(-1'000'000'000LL), std::string(9, ' ') + "-1000000000");
  EXPECT_EQ(format_number(0), "         0");
}

TEST(Screen, LineFeedAtTheLastRowScrollsTheArea) {
  Screen screen(3, 10);
  // The third line feed scrolls the empty first row away.
  for (const char* text : {"one", "two", "three"}) {
    screen.carriage_return();
    screen.line_feed();
    screen.write_text(text);
  }
  EXPECT_EQ(row_text(screen, 0), "one");
  EXPECT_EQ(row_text(screen, 1), "two");
  EXPECT_EQ(row_text(screen, 2), "three");
  EXPECT_EQ(screen.cursor_screen_row(), 2);
}

// A new size keeps every cell in place and the cursor in view: lower than the cursor's row, the
// rows move up. Resizes with nothing written in between start from the screen before the first,
// so passing through a tiny size loses nothing; once something is written, what was cut is gone.
TEST(Screen, ResizeKeepsCellsInPlaceAndTheCursorInView) {
  Screen screen(25, 80);
  for (const char* text : {"zero", "one", "two", "three", "four", "five and more text"}) {
    screen.write_text(text);
    screen.carriage_return();
    screen.line_feed();
  }
  screen.write_text("six>");  // the cursor: row 6, column 4
  const Grid original = screen.grid();

  ASSERT_TRUE(screen.resize(4, 8));
  EXPECT_EQ(testing::screen_rows(screen),
            (std::vector<std::string>{"three", "four", "five and", "six>"}));
  EXPECT_EQ(screen.cursor_screen_row(), 3);
  EXPECT_EQ(screen.cursor_screen_column(), 4);

  ASSERT_TRUE(screen.resize(1, 1));
  EXPECT_EQ(testing::screen_rows(screen), std::vector<std::string>{"s"});
  ASSERT_TRUE(screen.resize(25, 80));
  EXPECT_TRUE(screen.grid() == original);
  EXPECT_EQ(screen.cursor_screen_row(), 6);
  EXPECT_EQ(screen.cursor_screen_column(), 4);

  ASSERT_TRUE(screen.resize(10, 6));
  screen.write_text("!");
  ASSERT_TRUE(screen.resize(25, 80));
  EXPECT_EQ(testing::row_text(screen, 5), "five a");
  EXPECT_EQ(testing::row_text(screen, 6), "six>!");
  EXPECT_EQ(screen.rows(), 25);
  EXPECT_EQ(screen.columns(), 80);
}

TEST(Screen, ResizeIsRefusedWhileAWindowIsOpenOrForNoCells) {
  Screen screen(25, 80);
  EXPECT_FALSE(screen.resize(0, 10));
  EXPECT_FALSE(screen.resize(10, 0));
  ASSERT_NE(screen.open_window(5, 5, 10, 30), 0);
  EXPECT_FALSE(screen.resize(12, 40));
  EXPECT_EQ(screen.rows(), 25);
  screen.close_window();
  EXPECT_TRUE(screen.resize(12, 40));
  EXPECT_EQ(screen.rows(), 12);
  EXPECT_EQ(screen.state().area, (Rect{0, 0, 11, 39}));
}

TEST(Screen, TextThatFillsARowWrapsOnlyWithTheNextCharacter) {
  Screen screen(2, 4);
  screen.set_cursor(1, 0);
  screen.write_text("abcd");
  EXPECT_EQ(row_text(screen, 1), "abcd");
  EXPECT_EQ(row_text(screen, 0), "");  // no scroll yet
  EXPECT_EQ(screen.cursor_screen_column(), 3);
  screen.write_text("e");
  EXPECT_EQ(row_text(screen, 0), "abcd");
  EXPECT_EQ(row_text(screen, 1), "e");
}

// Typing at a prompt and taking characters back, on a screen of 3 rows by 8 columns: wide
// characters take two columns, one that does not fit wraps whole, combining marks join the
// letter before them, and Backspace takes back exactly what each character took.
TEST(Screen, EchoAndBackspaceGoByColumns) {
  const struct {
    const char* name;
    std::string keys;
    std::string answer;
    std::vector<std::string> rows;  // rows 1 and 2
    int cursor_row, cursor_column;  // after the last key
  } cases[] = {
      {"CJK then five Backspaces",
       "\u65e5\u672c\u8a9e.txt\x7f\x7f\x7f\x7f\x7f",
       "\u65e5\u672c",
       {"P:\u65e5\u672c", ""},
       1,
       6},
      {"a wide character that does not fit goes whole to the next row",
       "abcde\u65e5",
       "abcde\u65e5",
       {"P:abcde", "\u65e5"},
       2,
       2},
      {"Backspace over it, and over the letter before the blank it left",
       "abcde\u65e5\x7f\x7f",
       "abcd",
       {"P:abcd", ""},
       1,
       6},
      {"a wide character ending a row exactly, then a letter on the next",
       "abcd\u65e5x\x7f\x7f",
       "abcd",
       {"P:abcd", ""},
       1,
       6},
      {"a combining mark, then Backspace takes only the mark",
       "e\u0301x\x7f\x7f",
       "e",
       {"P:e", ""},
       1,
       3},
      {"an emoji family: two columns each, joiners none",
       "\U0001F468\u200D\U0001F469\x7f\x7f",
       "\U0001F468",
       {"P:\U0001F468", ""},
       1,
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKeys keys(c.keys + "\r");
    int row = -1, column = -1;  // where the cursor stood before Enter
    ShowEach view([&](const Screen& shown) {
      row = shown.cursor_screen_row();
      column = shown.cursor_screen_column();
    });
    ScreenConsole console(3, 8, keys, &view);
    EXPECT_EQ(console.prompted_input("P:"), c.answer);
    EXPECT_EQ(row, c.cursor_row);
    EXPECT_EQ(column, c.cursor_column);
    EXPECT_EQ(testing::row_text(console.screen(), 1), c.rows[0]);
    EXPECT_EQ(testing::row_text(console.screen(), 2), c.rows[1]);
  }
}

// Writing over half of a wide character blanks its other half; a resize that cuts one in two
// blanks it too, and growing back brings it back whole.
TEST(Screen, AWideCharacterIsNeverShownHalf) {
  Screen screen(2, 10);
  screen.write_text("ab\u65e5\u672c");
  EXPECT_EQ(row_text(screen, 0), "ab\u65e5\u672c");
  ASSERT_TRUE(screen.resize(2, 5));
  EXPECT_EQ(row_text(screen, 0), "ab\u65e5");
  ASSERT_TRUE(screen.resize(2, 10));
  EXPECT_EQ(row_text(screen, 0), "ab\u65e5\u672c");

  screen.set_cursor(0, 3);  // the second half of the first one
  screen.write_text("x");
  EXPECT_EQ(row_text(screen, 0), "ab x\u672c");
  screen.set_cursor(0, 4);  // the first half of the second one
  screen.write_text("y");
  EXPECT_EQ(row_text(screen, 0), "ab xy");
  EXPECT_EQ(screen.write_at(1, 0, "\u65e5\u672c\u8a9e", Attr{}, 5), 4);
  EXPECT_EQ(row_text(screen, 1), "\u65e5\u672c");
}

TEST(Screen, CursorPositionsAreKeptInsideTheArea) {
  Screen screen(25, 80);
  screen.set_cursor(2, 10);
  EXPECT_EQ(screen.state().row, 2);
  EXPECT_EQ(screen.state().column, 10);
  screen.set_cursor(40, -3);
  EXPECT_EQ(screen.state().row, 24);
  EXPECT_EQ(screen.state().column, 0);
}

TEST(Screen, WindowsRestoreTheCellsAndStateUnderThem) {
  Screen screen(25, 80);
  screen.write_text("under the window");
  const Grid before = screen.grid();
  const WindowState state_before = screen.state();
  const int window = screen.open_window(0, 2, 4, 9);
  EXPECT_EQ(window, 1);
  EXPECT_EQ(screen.state().area, (Rect{0, 2, 4, 9}));
  screen.set_colours(parse_colours("W+/R, W+/B").over({}));
  screen.frame_window(FrameStyle::kSingleLine);
  EXPECT_EQ(screen.grid().at(0, 2).ch, U'┌');
  EXPECT_EQ(screen.grid().at(4, 9).ch, U'┘');
  EXPECT_EQ(screen.state().area, (Rect{1, 3, 3, 8}));
  screen.close_window();
  EXPECT_EQ(screen.grid(), before);
  EXPECT_EQ(screen.state(), state_before);
  EXPECT_EQ(screen.selected_window(), 0);
}

TEST(Screen, AWindowPastTheScreenIsShiftedOntoItAndCut) {
  Screen screen(25, 80);
  screen.open_window(20, 70, 30, 90);
  EXPECT_EQ(screen.state().area, (Rect{14, 59, 24, 79}));
  screen.close_window();
  screen.open_window(-5, -10, 40, 100);
  EXPECT_EQ(screen.state().area, (Rect{0, 0, 24, 79}));
  screen.close_window();
  EXPECT_EQ(screen.open_window(5, 5, 4, 9), 0);
  EXPECT_EQ(screen.open_windows(), 0);
}

TEST(Colours, SpecificationsAreParsedInEitherCase) {
  const Colours c = parse_colours("W+/R, W+/B").over({});
  EXPECT_EQ(c.standard, make_attr(7, 4, true));
  EXPECT_EQ(c.enhanced, make_attr(7, 1, true));
  const Colours mono = parse_colours("n/w,w/n").over({});
  EXPECT_EQ(mono.standard, make_attr(0, 7, false));
  EXPECT_EQ(mono.enhanced, make_attr(7, 0, false));
  const Colours one = parse_colours("G/N").over(mono);
  EXPECT_EQ(one.standard, make_attr(2, 0, false));
  EXPECT_EQ(one.enhanced, mono.enhanced);
}

// On the command line an empty colour specification asks for no colours at all (the display's own
// pair); one of empty pairs only is still given, and keeps the colours it is set over.
TEST(Colours, AnEmptyColourSpecificationIsNoneGiven) {
  EXPECT_EQ(given_colours(""), std::nullopt);
  EXPECT_EQ(given_colours(","), ColourSetting{});
  EXPECT_EQ(given_colours("W/B"), parse_colours("W/B"));
}

TermCaps ansi_caps(int colours) {
  TermCaps caps;
  caps.clear = "<clear>";
  caps.move = [](int r, int c) { return "<" + std::to_string(r) + "," + std::to_string(c) + ">"; };
  caps.reset = "<0>";
  caps.foreground = [](int n) { return "<f" + std::to_string(n) + ">"; };
  caps.background = [](int n) { return "<b" + std::to_string(n) + ">"; };
  caps.bold = "<bold>";
  caps.reverse = "<rev>";
  caps.colours = colours;
  caps.use_colour = colours >= 8;
  caps.utf8 = true;
  return caps;
}

TEST(Render, OnlyChangedCellsAreSentAndTheCursorIsPlacedLast) {
  Renderer renderer(ansi_caps(8), 3, 10);
  EXPECT_EQ(renderer.clear(), "<0><clear>");
  Screen screen(3, 10);
  screen.set_cursor(1, 2);
  screen.write_text("hi");
  EXPECT_EQ(renderer.update(screen.grid(), 1, 4), "<1,2>hi");
  EXPECT_EQ(renderer.update(screen.grid(), 1, 4), "");
  screen.set_cursor(1, 3);
  screen.write_text("o");
  EXPECT_EQ(renderer.update(screen.grid(), 2, 0), "<1,3>o<2,0>");
}

// Control characters in a cell (from an alert's message, say) never reach the terminal as
// controls: C0, DEL and C1 show as "?"; the characters around them pass as UTF-8.
TEST(Render, ControlCharactersAreShownAsQuestionMarks) {
  Renderer renderer(ansi_caps(8), 1, 10);
  renderer.clear();
  Screen screen(1, 10);
  screen.write_text("a\x1b\x7f\u0085\u009b\u00a0\u00e9b");
  EXPECT_EQ(renderer.update(screen.grid(), 0, 8), "a????\u00a0\u00e9b");
}

TEST(Render, ColoursMapFromDosOrderAndFallBackToReverseVideo) {
  const Attr white_on_red = make_attr(7, 4, true);
  EXPECT_EQ(attr_sequence(white_on_red, ansi_caps(8)), "<0><bold><f7><b1>");
  EXPECT_EQ(attr_sequence(white_on_red, ansi_caps(256)), "<0><f15><b1>");
  EXPECT_EQ(attr_sequence(make_attr(7, 1, false), ansi_caps(8)), "<0><f7><b4>");
  EXPECT_EQ(attr_sequence(make_attr(0, 7, false), ansi_caps(0)), "<0><rev>");
  EXPECT_EQ(attr_sequence(make_attr(7, 0, false), ansi_caps(0)), "<0>");
  EXPECT_EQ(attr_sequence(Attr{}, ansi_caps(8)), "<0>");
}

TEST(Render, BoxCharactersWithoutUtf8UseTheLineDrawingSetOrAscii) {
  TermCaps caps = ansi_caps(8);
  caps.utf8 = false;
  Screen screen(3, 3);
  screen.frame_window(FrameStyle::kSingleLine);
  Renderer plain(caps, 3, 3);
  plain.clear();
  EXPECT_EQ(plain.update(screen.grid(), 0, 0), "+-+<1,0>|<1,2>|<2,0>+-+<0,0>");
  caps.acs_on = "{";
  caps.acs_off = "}";
  caps.acs_pairs = "lLqQkKxXjJmM";
  caps.acs_enable = "<enacs>";
  Renderer acs(caps, 3, 3);
  // The set is made available with every clear, before it is used.
  EXPECT_EQ(acs.clear(), "<enacs><0><clear>");
  EXPECT_EQ(acs.update(screen.grid(), 0, 0).substr(0, 9), "{L}{Q}{K}");
  // A line-drawing character past ASCII (a PC code page's) is not one of the locale's.
  caps.acs_pairs = "l\xdaq\xc4k\xbf";
  Renderer pc(caps, 3, 3);
  pc.clear();
  EXPECT_EQ(pc.update(screen.grid(), 0, 0).substr(0, 3), "+-+");
}

// In a locale of one byte per character, a typed byte is one character: shown as "?" where the
// locale has none for it, and taken back alone by Backspace.
TEST(Screen, InAnEightBitLocaleEveryByteIsOneCell) {
  ScriptedKeys keys(std::vector<KeyEvent>{Key{KeyCode::kChar, "\xe6"}, Key{KeyCode::kChar, "\x97"},
                                          Key{KeyCode::kChar, "\xa5"}, Key{KeyCode::kChar, "x"},
                                          Key{KeyCode::kBackspace, {}},
                                          Key{KeyCode::kBackspace, {}}, Key{KeyCode::kEnter, {}}});
  ScreenConsole console(3, 20, keys);
  console.screen().set_encoding(Encoding::kSingleByte);
  EXPECT_EQ(console.prompted_input("P:"), "\xe6\x97");
  EXPECT_EQ(testing::row_text(console.screen(), 1), "P:??");
}

// Wide characters go out once for their two columns; drawing over half of one draws its other
// half again, since the terminal wipes it.
TEST(Render, WideCharactersAreDrawnWhole) {
  Renderer renderer(ansi_caps(8), 1, 10);
  renderer.clear();
  Screen screen(1, 10);
  screen.write_text("\u65e5\u672cz");
  EXPECT_EQ(renderer.update(screen.grid(), 0, 5), "\u65e5\u672cz");
  screen.set_cursor(0, 1);
  screen.write_text("x");
  EXPECT_EQ(renderer.update(screen.grid(), 0, 5), "<0,0> x<0,5>");
  screen.set_cursor(0, 1);
  screen.write_text("\u8a9e");  // over "x" and the first half of the second
  EXPECT_EQ(renderer.update(screen.grid(), 0, 5), "<0,1>\u8a9e <0,5>");
  // Half of one cut off by a terminal narrower than the model is a blank.
  Renderer narrow(ansi_caps(8), 1, 2);
  narrow.clear();
  Screen letters(1, 2);
  letters.write_text("xy");
  EXPECT_EQ(narrow.update(letters.grid(), 0, 0), "xy<0,0>");
  EXPECT_EQ(narrow.update(screen.grid(), 0, 0), "  <0,0>");
}

// On a terminal with automatic margins and no xenl, writing the bottom-right cell would scroll
// the screen. The character that ends there is written one place to the left and pushed into
// the corner by the one before it, inserted in front (insert mode, or inserted blanks).
TEST(Render, TheLastCellIsDrawnByInsertingInFrontOfIt) {
  const struct {
    const char* name;
    const char* text;
    bool insert_mode, insert_blanks;
    const char* bytes;
  } cases[] = {
      {"insert mode", "abcd", true, false, "<1,0>abc<1,2>d<1,2>[ins]c[/ins]<0,0>"},
      {"inserted blanks", "abcd", false, true, "<1,0>abc<1,2>d<1,2>[ich 1]c<0,0>"},
      {"a wide character in the corner", "ab\u65e5", true, false,
       "<1,0>ab<1,1>\u65e5<1,1>[ins]b[/ins]<0,0>"},
      {"after a wide character", "a\u65e5d", false, true,
       "<1,0>a\u65e5<1,1>d<1,1>[ich 2]\u65e5<0,0>"},
      {"no way to insert: the corner stays blank", "abcd", false, false, "<1,0>abc<0,0>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TermCaps caps = ansi_caps(8);
    caps.avoid_last_cell = true;
    if (c.insert_mode) {
      caps.insert_on = "[ins]";
      caps.insert_off = "[/ins]";
    }
    if (c.insert_blanks) {
      caps.insert_blanks = [](int n) { return "[ich " + std::to_string(n) + "]"; };
    }
    Renderer renderer(caps, 2, 4);
    renderer.clear();
    Screen screen(2, 4);
    screen.write_at(1, 0, c.text, Attr{}, 4);
    EXPECT_EQ(renderer.update(screen.grid(), 0, 0), c.bytes);
  }
}

TEST(Render, TheCursorIsHiddenWhileCellsAreDrawnAndWhenAsked) {
  TermCaps caps = ansi_caps(8);
  caps.hide_cursor = "<hide>";
  caps.show_cursor = "<show>";
  Renderer renderer(caps, 2, 10);
  renderer.clear();
  Screen screen(2, 10);
  screen.write_text("hi");
  EXPECT_EQ(renderer.update(screen.grid(), 0, 2), "<hide>hi<show>");
  EXPECT_EQ(renderer.update(screen.grid(), 0, 2), "");
  EXPECT_EQ(renderer.update(screen.grid(), 1, 0, false), "<1,0><hide>");
  screen.write_text("!");
  EXPECT_EQ(renderer.update(screen.grid(), 1, 0, false), "<0,2>!<1,0>");
  EXPECT_EQ(renderer.update(screen.grid(), 0, 3, true), "<0,3><show>");
  // After the terminal was restored (a stop and resume), the state is told afresh.
  renderer.invalidate();
  EXPECT_EQ(renderer.update(screen.grid(), 0, 3, false), "<hide><0><clear>hi!");
}

// On a terminal without an alternate screen the renderer takes the screen as it stands: only a
// window's cells are drawn, never a clear; erasing blanks those cells and nothing else, and a
// resize or a redraw takes it that the terminal shows nothing of what was drawn.
TEST(Render, AnAdoptedScreenIsNeverClearedAndOnlyTheWindowIsErased) {
  Renderer renderer(ansi_caps(8), 4, 10);
  EXPECT_EQ(renderer.adopt(), "");
  Screen screen(4, 10);
  EXPECT_EQ(renderer.update(screen.grid(), 0, 0), "<0,0>");  // the shell's cells left alone
  screen.open_window(1, 2, 2, 4);
  screen.set_colours(parse_colours("W/B").over({}));
  screen.write_text("abc");
  screen.write_text("de");
  EXPECT_EQ(renderer.update(screen.grid(), 3, 0), "<1,2><0><f7><b4>abc<2,2>de<3,0>");
  // Computed for later without changing what the renderer knows, then done for real.
  EXPECT_EQ(renderer.erase_bytes(), "<1,2><0>   <2,2>  ");
  EXPECT_EQ(renderer.erase_bytes(), "<1,2><0>   <2,2>  ");
  EXPECT_EQ(renderer.erase_drawn(), "<1,2><0>   <2,2>  ");
  EXPECT_EQ(renderer.erase_drawn(), "");
  // The window drawn again after a resize and after a redraw: no clear, only its cells.
  renderer.resize(4, 10);
  EXPECT_EQ(renderer.draw(screen.grid()), "<1,2><0><f7><b4>abc<2,2>de");
  renderer.invalidate();
  EXPECT_EQ(renderer.draw(screen.grid()), "<1,2><0><f7><b4>abc<2,2>de");
}

// Outside a UTF-8 locale: a byte the locale shows goes out as it is, anything else the locale
// cannot show is "?" (two for a wide character), and the frame uses the line-drawing set.
TEST(Render, OutsideUtf8WhatTheLocaleCannotShowIsAQuestionMark) {
  TermCaps caps = ansi_caps(8);
  caps.utf8 = false;
  caps.high_bytes.set(0xE9 - 0x80);
  Renderer renderer(caps, 1, 12);
  renderer.clear();
  Screen screen(1, 12);
  screen.set_encoding(Encoding::kSingleByte);
  screen.write_text("\xe9t\xe9\xff!");
  screen.set_encoding(Encoding::kUtf8);
  screen.write_text("\u65e5\u00e9");
  EXPECT_EQ(renderer.update(screen.grid(), 0, 0),
            "\xe9t\xe9?!"
            "??"
            "?<0,0>");
}

TEST(Centre, LinesAreCentredWithoutTheirTrailingBlanks) {
  const struct {
    const char* line;
    int width;
    const char* centred;
  } cases[] = {
      {"abc", 7, "  abc  "},
      {"abc", 6, " abc  "},  // an odd spare blank goes to the right
      {"abc   ", 7, "  abc  "},
      {"   ", 4, "    "},
      {"", 3, "   "},
      {"  ab", 6, "   ab "},  // leading blanks belong to the line
      {"abcdefgh", 5, "abcde"},
      {"\u65e5\u672c", 7, " \u65e5\u672c  "},      // the spare is counted in columns
      {"\u65e5\u672c\u8a9e", 5, "\u65e5\u672c "},  // the third would straddle the edge
  };
  for (const auto& c : cases) EXPECT_EQ(centre_line(c.line, c.width), c.centred) << c.line;
}

}  // namespace
}  // namespace quorvex
