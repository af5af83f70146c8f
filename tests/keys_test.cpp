#include "console/model/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/model/line_edit.h"
#include "console/screen_console.h"
#include "console_doubles.h"
#include "screen_text.h"

namespace quorvex {
namespace {

std::vector<KeyCode> codes(std::string_view bytes) {
  std::vector<KeyCode> out;
  for (const Key& key : decode_keys(bytes)) out.push_back(key.code);
  return out;
}

TEST(KeyDecoder, NamedKeysFromTheirSequences) {
  using K = KeyCode;
  const struct {
    const char* bytes;
    KeyCode code;
  } cases[] = {
      {"\x1b[A", K::kUp},
      {"\x1b[B", K::kDown},
      {"\x1b[C", K::kRight},
      {"\x1b[D", K::kLeft},
      {"\x1bOA", K::kUp},
      {"\x1bOD", K::kLeft},
      {"\x1b[H", K::kHome},
      {"\x1b[F", K::kEnd},
      {"\x1bOH", K::kHome},
      {"\x1b[1~", K::kHome},
      {"\x1b[7~", K::kHome},
      {"\x1b[4~", K::kEnd},
      {"\x1b[8~", K::kEnd},
      {"\x1b[5~", K::kPageUp},
      {"\x1b[6~", K::kPageDown},
      {"\x1b[1;5A", K::kUp},
      {"\r", K::kEnter},
      {"\n", K::kEnter},
      {"\x7f", K::kBackspace},
      {"\b", K::kBackspace},
      {"\x1b", K::kEscape},
      {"\x1bOP", K::kIgnored},
      {"\x1b[11~", K::kIgnored},
      {"\x1b[31m", K::kIgnored},
      {"\x1bx", K::kIgnored},
      {"\t", K::kIgnored},
      {"\x01", K::kIgnored},
      {"\x1b]0;title\x07", K::kIgnored},
      {"\x1b]0;t\x1b\\", K::kIgnored},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codes(c.bytes), (std::vector<KeyCode>{c.code, K::kEndOfInput}))
        << "bytes: " << ::testing::PrintToString(std::string(c.bytes));
  }
}

TEST(KeyDecoder, TheTerminalsEraseCharacterIsBackspace) {
  EXPECT_EQ(decode_keys("\x15", 0x15).front().code, KeyCode::kBackspace);
}

TEST(KeyDecoder, Utf8CharacterIsOneKeyHoldingItsBytes) {
  const auto keys = decode_keys("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].text, "\xc3\xa9");
  EXPECT_EQ(keys[1].text, "\xe2\x82\xac");
  EXPECT_EQ(keys[2].text, "\xf0\x9f\x98\x80");
}

TEST(KeyDecoder, BrokenUtf8BytesAreCharactersOfTheirOwn) {
  const auto keys = decode_keys("\xc3x\xff");
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].text, "\xc3");
  EXPECT_EQ(keys[1].text, "x");
  EXPECT_EQ(keys[2].text, "\xff");
}

TEST(KeyDecoder, LoneEscapeNeedsTheTimeoutFlush) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.feed(0x1b).empty());
  EXPECT_TRUE(decoder.pending());
  const auto flushed = decoder.flush();
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0].code, KeyCode::kEscape);
  EXPECT_FALSE(decoder.pending());
}

// Types `bytes` at a prompt on an 80 by 25 screen; returns the answer and the echoed row.
struct Typed {
  std::string answer;
  std::string row;
};
Typed type_at_prompt(std::string_view bytes, bool masked) {
  ScriptedKeys keys(bytes);
  ScreenConsole console(25, 80, keys);
  Typed typed;
  typed.answer = console.prompted_input("P: ", masked);
  typed.row = testing::row_text(console.screen(), 1);
  return typed;
}

TEST(LineInput, KeySequencesGiveTheirAnswerAndEcho) {
  const struct {
    const char* bytes;
    bool masked;
    const char* answer;
    const char* row;
  } cases[] = {
      {"abc\r", false, "abc", "P: abc"},
      {"abc\n", false, "abc", "P: abc"},
      {"\r", false, "", "P:"},
      {"ab\x7f"
       "c\r",
       false, "ac", "P: ac"},
      {"ab\bc\r", false, "ac", "P: ac"},
      {"ab\x1b[Dc\r", false, "ac", "P: ac"},  // Left takes back like Backspace
      {"\x7f\x7f"
       "a\r",
       false, "a", "P: a"},  // nothing to take back
      {"a\x1b[Ab\x1b[Bc\x1b[C\r", false, "abc", "P: abc"},
      {"a\x1b[Hb\x1b[Fc\x1b[5~\x1b[6~\r", false, "abc", "P: abc"},
      {"a\x1bOPb\x1b[31mc\x1b[200~\r", false, "abc", "P: abc"},  // F1, colour, paste mark
      {"a\tb\x01\x1b"
       "c\r",
       false, "ab", "P: ab"},  // Alt-c is not a c
      {"se cret\r", true, "se cret", "P: *******"},
      {"ab\x7f\r", true, "a", "P: *"},
      {"\xc3\xa9t\xc3\xa9\r", false, "\xc3\xa9t\xc3\xa9", "P: \xc3\xa9t\xc3\xa9"},
      {"\xc3\xa9t\xc3\xa9\x7f\r", false, "\xc3\xa9t", "P: \xc3\xa9t"},
      {"\xe2\x82\xac\xe2\x82\xac\r", true, "\xe2\x82\xac\xe2\x82\xac", "P: **"},
      {"abc", false, "abc", "P: abc"},  // the end of input ends the answer
  };
  for (const auto& c : cases) {
    const Typed typed = type_at_prompt(c.bytes, c.masked);
    EXPECT_EQ(typed.answer, c.answer) << ::testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(typed.row, c.row) << ::testing::PrintToString(std::string(c.bytes));
  }
}

TEST(LineInput, A256thCharacterIsNeitherStoredNorEchoed) {
  const std::string typed = std::string(256, 'x') + "\r";
  ScriptedKeys keys(typed);
  ScreenConsole console(25, 80, keys);
  EXPECT_EQ(console.prompted_input("", false), std::string(255, 'x'));
  // 255 characters after the line break: rows 1 to 3 full, 15 on row 4.
  EXPECT_EQ(testing::row_text(console.screen(), 4), std::string(15, 'x'));
  EXPECT_EQ(testing::row_text(console.screen(), 5), "");
}

TEST(LineInput, BackspaceWalksBackOverAWrappedRow) {
  ScriptedKeys keys(std::string(81, 'x') + "\x7f\x7f\r");
  ScreenConsole console(25, 80, keys);
  EXPECT_EQ(console.prompted_input("", false), std::string(79, 'x'));
  EXPECT_EQ(testing::row_text(console.screen(), 1), std::string(79, 'x'));
  EXPECT_EQ(testing::row_text(console.screen(), 2), "");
}

TEST(LineInput, EnterEchoesACarriageReturnOnly) {
  ScriptedKeys keys("abc\r");
  ScreenConsole console(25, 80, keys);
  console.prompted_input("P: ", false);
  EXPECT_EQ(console.screen().state().row, 1);
  EXPECT_EQ(console.screen().state().column, 0);
  console.line_output({"next"});
  EXPECT_EQ(testing::row_text(console.screen(), 2), "next");
}

TEST(LineEditor, ShownFormIsOneStarPerCharacter) {
  LineEditor editor(true);
  for (const Key& key : decode_keys("a\xc3\xa9z")) editor.apply(key);
  EXPECT_EQ(editor.answer(), "a\xc3\xa9z");
  EXPECT_EQ(editor.shown(), "***");
  EXPECT_EQ(editor.size(), 3u);
}

}  // namespace
}  // namespace quorvex
