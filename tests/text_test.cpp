#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/case_fold.h"
#include "text/characters.h"
#include "text/controls.h"
#include "text/parts.h"
#include "text/width.h"

namespace quorvex {
namespace {

TEST(TextWidth, ColumnsOfEveryKindOfCharacter) {
  const struct {
    const char* name;
    const char* text;
    int columns;
  } cases[] = {
      {"ASCII", "report.txt", 10},
      {"Latin letters", "\u00c9lan na\u00efve", 10},
      {"CJK", "\u65e5\u672c\u8a9e.txt", 10},
      {"fullwidth forms and the ideographic space", "\uff21\u3000", 4},
      {"emoji", "\U0001F600", 2},
      {"a combining mark joins the letter before it", "e\u0301t\u00e9", 3},
      {"two marks on one letter", "a\u0323\u0302", 1},
      {"zero-width joiner: each person shows, the joiners take nothing",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467", 6},
      {"variation selector", "\u2764\uFE0F", 1},
      {"zero-width space", "a\u200Bb", 2},
      {"invalid bytes: each is one '?'", "\xff\xfe", 2},
      {"a lone continuation byte between letters", "a\x80z", 3},
      {"a sequence cut short", "\xe6\x97", 2},
      {"controls show as '?'", "\x1b[1m", 4},
      {"a C1 control", "\u0085", 1},
      {"the line separator", "\u2028", 1},
      {"nothing", "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(text_width(c.text), c.columns) << c.name;
}

// What a terminal would act on instead of showing is written as "?": the C0 and C1 controls and
// the bidirectional formatting characters, with which a name would be drawn reordered. Each
// takes the one column of its "?". Characters next to them, invisible ones too, stay.
TEST(Controls, ControlsAndBidirectionalFormattingCharactersShowAsQuestionMarks) {
  const struct {
    const char* name;
    const char* text;
    const char* shown;
  } cases[] = {
      {"C0 and DEL", "a\x1b[2J\x7f\t", "a?[2J??"},
      {"C1, valid and as a stray byte", "\u0085\xc2\x9b\x9b", "???"},
      {"the Arabic letter mark", "a\u061Cb", "a?b"},
      {"left-to-right and right-to-left marks", "\u200E\u200F", "??"},
      {"embeddings, override and pop", "x\u202A\u202B\u202C\u202D\u202Ey", "x?????y"},
      {"a name drawn reversed by an override", "invoice\u202Efdp.exe", "invoice?fdp.exe"},
      {"isolates", "\u2066\u2067\u2068\u2069", "????"},
      {"neighbours that stay", "\u061B\u061D\u200D\u2010\u2029\u2065\u206A",
       "\u061B\u061D\u200D\u2010\u2029\u2065\u206A"},
      {"letters of both directions", "\u05d0\u05d1 abc \u0627", "\u05d0\u05d1 abc \u0627"},
      {"bytes outside a sequence past C1", "\xa0\xff", "\xa0\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(controls_replaced(c.text), c.shown);
  }
  for (const char32_t code :
       {U'\u061C', U'\u200E', U'\u200F', U'\u202A', U'\u202E', U'\u2066', U'\u2069'}) {
    SCOPED_TRACE(static_cast<unsigned>(code));
    EXPECT_FALSE(is_printable(code));
    EXPECT_EQ(char_width(code), 1);
  }
  EXPECT_EQ(text_width("a\u202Eb"), 3);
  EXPECT_TRUE(is_printable(U'\u200D'));
}

TEST(TextWidth, InASingleByteLocaleEveryByteIsOneColumn) {
  EXPECT_EQ(text_width("\u65e5\u672c", Encoding::kSingleByte), 6);
  EXPECT_EQ(text_width("\xe9t\xe9", Encoding::kSingleByte), 3);
  EXPECT_EQ(count_characters("\u65e5x", Encoding::kSingleByte), 4u);
  EXPECT_EQ(count_characters("\u65e5x", Encoding::kUtf8), 2u);
  EXPECT_EQ(char_at("\xe9", 0, Encoding::kSingleByte).code, byte_character(0xE9));
  EXPECT_EQ(char_at("\xe9", 0, Encoding::kUtf8).code, byte_character(0xE9));
  EXPECT_EQ(char_at("\xc3\xa9", 0, Encoding::kUtf8).code, U'\u00e9');
}

// The longest start that fits: a wide character never straddles the edge, and the marks after
// the last character that fits stay with it.
TEST(TextWidth, FitWidthCutsBetweenWholeCharacters) {
  const std::string cjk = "\u65e5\u672c\u8a9e";  // three bytes and two columns each
  const struct {
    std::string text;
    int columns;
    std::size_t bytes;
  } cases[] = {
      {"abcdef", 4, 4},
      {"abc", 10, 3},
      {cjk, 4, 6},
      {cjk, 5, 6},  // the third would
                    // straddle the edge
      {cjk, 1, 0},
      {"e\u0301x", 1, 3},
      {"a" + cjk, 2, 1},
      {"", 3, 0},
      {"abc", 0, 0},
      {"ab\u200D", 2, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_width(c.text, c.columns), c.bytes) << c.text << " in " << c.columns;
  }
}

TEST(CaseFold, SimpleFoldingOfNonAsciiLetters) {
  EXPECT_EQ(fold_case(U'\u00c9'), U'\u00e9');  // É
  EXPECT_EQ(fold_case(U'\u0394'), U'\u03b4');  // Greek Delta
  EXPECT_EQ(fold_case(U'\u03c2'), U'\u03c3');  // final sigma folds like sigma
  EXPECT_EQ(fold_case(U'\u0416'), U'\u0436');  // Cyrillic Zhe
  EXPECT_EQ(fold_case(U'\u212a'), U'k');       // the Kelvin sign
  EXPECT_EQ(fold_case(U'\u1e9e'), U'\u00df');  // capital sharp s: simple folding, not "ss"
  EXPECT_EQ(fold_case(U'\u00df'), U'\u00df');
  EXPECT_EQ(fold_case(U'\u0130'), U'\u0130');  // dotted capital I has no simple folding
  EXPECT_EQ(fold_case(U'\u65e5'), U'\u65e5');
  EXPECT_EQ(fold_case(byte_character(0xC9)), byte_character(0xC9));
}

TEST(CaseFold, AChoiceBeginsWithALetterAfterItsBlanksAndTabs) {
  const struct {
    const char* choice;
    const char* typed;
    bool takes;
  } cases[] = {
      {"\u00c9lan", "\u00e9", true},
      {"\u00e9lan", "\u00c9", true},
      {"\u00c9lan", "e", false},
      {"\u0394elta", "\u03b4", true},
      {"\u0416\u0443\u043a", "\u0436", true},
      {" \tRetry", "r", true},
      {"\t\tIgnore", "I", true},
      {"Quit", "Q", true},
      {"\u65e5\u672c", "\u65e5", true},
      {"", "a", false},
      {"   ", "a", false},
      {"Quit", "", false},
      {"Quit", "qu", false},  // a key is one character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(begins_with_letter(c.choice, c.typed, Encoding::kUtf8), c.takes)
        << c.choice << " / " << c.typed;
  }
  // In an 8-bit locale only ASCII letters have a case.
  EXPECT_TRUE(begins_with_letter("\tQuit", "q", Encoding::kSingleByte));
  EXPECT_TRUE(begins_with_letter("\xc9lan", "\xc9", Encoding::kSingleByte));
  EXPECT_FALSE(begins_with_letter("\xc9lan", "\xe9", Encoding::kSingleByte));
}

// An alert's message lines: the runs between separators, so that empty lines (separators side
// by side, at the start or at the end) are no lines at all.
TEST(Parts, ThePartsAreTheRunsBetweenSeparators) {
  const struct {
    const char* text;
    std::vector<std::string_view> parts;
  } cases[] = {
      {"", {}},
      {";;;", {}},
      {"one", {"one"}},
      {"one;two", {"one", "two"}},
      {";one;;two;", {"one", "two"}},
      {"  ; \u65e5 ;x", {"  ", " \u65e5 ", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const int count = part_count(c.text, ';');
    ASSERT_EQ(count, static_cast<int>(c.parts.size()));
    for (int k = 1; k <= count; ++k) EXPECT_EQ(part(c.text, ';', k), c.parts[k - 1]) << k;
    // No part before the first or after the last.
    EXPECT_EQ(part(c.text, ';', 0), "");
    EXPECT_EQ(part(c.text, ';', -1), "");
    EXPECT_EQ(part(c.text, ';', count + 1), "");
  }
}

}  // namespace
}  // namespace quorvex
