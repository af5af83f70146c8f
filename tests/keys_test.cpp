#include "console/model/keys.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/model/key_names.h"
#include "console/model/line_edit.h"
#include "console/screen_console.h"
#include "console/terminal/terminfo.h"
#include "console_doubles.h"
#include "screen_text.h"

namespace quorvex {

// Keys in failure messages by their names.
void PrintTo(const Key& key, std::ostream* os) {
  *os << key_name(key);
}

namespace {

using K = KeyCode;

Key named(KeyCode code) {
  return Key{code, {}, 0};
}
Key fn(int number) {
  return Key{K::kFunction, {}, number};
}
Key ch(std::string_view text) {
  return Key{K::kChar, std::string(text), 0};
}
const Key kIgnored = named(K::kIgnored);

// The keys of `chunks` fed in turn with a pause (flush) after each, without kEndOfInput.
std::vector<Key> decode(std::initializer_list<std::string_view> chunks,
                        KeyTable table = KeyTable::defaults()) {
  KeyDecoder decoder(0x7F, std::move(table));
  std::vector<Key> out;
  for (std::string_view chunk : chunks) {
    for (char c : chunk) {
      for (Key& k : decoder.feed(static_cast<unsigned char>(c))) out.push_back(std::move(k));
    }
    for (Key& k : decoder.flush()) out.push_back(std::move(k));
  }
  EXPECT_FALSE(decoder.pending());
  return out;
}

struct Case {
  std::string bytes;
  std::vector<Key> keys;
};

// Each case fed whole, then a pause; the keys must be exactly these.
void expect_cases(const std::vector<Case>& cases, const KeyTable& table = KeyTable::defaults()) {
  for (const Case& c : cases) {
    const std::vector<Key> got = decode({c.bytes}, table);
    EXPECT_EQ(got, c.keys) << ::testing::PrintToString(c.bytes);
  }
}

// Whatever the table holds, each of its rows is read whole as its own key: no row is cut
// short by another that begins it, nor swallowed by the syntax of the sequences around it.
TEST(KeyDecoder, EveryRowOfTheDefaultTableDecodesToItsKey) {
  const KeyTable table = KeyTable::defaults();
  ASSERT_FALSE(table.rows().empty());
  for (const KeyRow& row : table.rows()) {
    EXPECT_EQ(decode({row.bytes}), std::vector<Key>{row.key})
        << ::testing::PrintToString(row.bytes);
  }
}

// The real terminal descriptions of this machine (ncurses-term installs them), as the program
// reads them.
constexpr const char* kRealTerminals[] = {"xterm-256color", "tmux-256color", "screen", "linux",
                                          "vt100",          "rxvt-unicode",  "ansi"};

// The key rows of a terminal's description, read with TERM set to its name.
std::optional<std::vector<KeyRow>> terminal_keys(const char* term) {
  const char* saved = std::getenv("TERM");
  const std::string saved_term = saved != nullptr ? saved : "";
  ::setenv("TERM", term, 1);
  const std::optional<TerminfoResult> info = load_terminfo(STDERR_FILENO);
  if (saved != nullptr) {
    ::setenv("TERM", saved_term.c_str(), 1);
  } else {
    ::unsetenv("TERM");
  }
  if (!info) return std::nullopt;
  return info->keys;
}

// A terminal whose description is missing or wrong (TERM of another machine) still has its
// keys: the defaults alone name every key string of these terminals as their descriptions do,
// but for the modified forms that a description numbers as function keys past F12 (the
// defaults name the key without its modifier) and the few strings listed here.
TEST(KeyDecoder, TheDefaultsAloneNameTheKeysOfRealTerminals) {
  const std::vector<std::pair<std::string, std::string>> unknown_to_the_defaults = {
      {"vt100", "\x1bOy"}, {"vt100", "\x1bOt"}, {"vt100", "\x1bOu"}, {"vt100", "\x1bOv"},
      {"vt100", "\x1bOl"}, {"vt100", "\x1bOw"}, {"vt100", "\x1bOx"},  // its keypad's PF keys
      {"ansi", "\x1b[L"},
  };
  for (const char* term : kRealTerminals) {
    const std::optional<std::vector<KeyRow>> rows = terminal_keys(term);
    if (!rows) {
      ADD_FAILURE() << term << ": no terminfo entry";
      continue;
    }
    EXPECT_FALSE(rows->empty()) << term;
    for (const KeyRow& row : *rows) {
      const std::vector<Key> got = decode({row.bytes});
      const std::string where = std::string(term) + " " + ::testing::PrintToString(row.bytes);
      if (std::find(unknown_to_the_defaults.begin(), unknown_to_the_defaults.end(),
                    std::pair{std::string(term), row.bytes}) != unknown_to_the_defaults.end()) {
        EXPECT_EQ(got, std::vector<Key>{kIgnored}) << where;
      } else if (row.key.code == K::kFunction && row.bytes.find(';') != std::string::npos) {
        ASSERT_EQ(got.size(), 1u) << where;
        EXPECT_EQ(got[0].code, K::kFunction) << where;
        EXPECT_EQ((got[0].number - 1) % 12, (row.key.number - 1) % 12) << where;
      } else {
        EXPECT_EQ(got, std::vector<Key>{row.key}) << where;
      }
    }
  }
}

// With its description's rows added, as the program adds them, every key string of a real
// terminal is its key, the modified forms numbered past F12 included.
TEST(KeyDecoder, RealTerminalsKeyStringsDecodeToTheirKeys) {
  for (const char* term : kRealTerminals) {
    const std::optional<std::vector<KeyRow>> rows = terminal_keys(term);
    if (!rows) {
      ADD_FAILURE() << term << ": no terminfo entry";
      continue;
    }
    KeyTable table = KeyTable::defaults();
    EXPECT_EQ(table.add(*rows), 0) << term;
    for (const KeyRow& row : *rows) {
      EXPECT_EQ(decode({row.bytes}, table), std::vector<Key>{row.key})
          << term << " " << ::testing::PrintToString(row.bytes);
    }
  }
}

// What terminals send that no description lists (or that the program does not take from
// one): the single bytes of Enter, Backspace and Tab; the cursor keys and Home and End in a
// terminal's normal cursor mode (descriptions give the application mode's SS3 forms); the
// arrows with Shift (CSI a..d) and Ctrl (SS3 a..d) in rxvt.
TEST(KeyDecoder, KeysNoDescriptionListsAreNamed) {
  expect_cases({
      {"\r", {named(K::kEnter)}},
      {"\n", {named(K::kEnter)}},
      {"\x7f", {named(K::kBackspace)}},
      {"\b", {named(K::kBackspace)}},
      {"\t", {ch("\t")}},
      {"\x1b[A", {named(K::kUp)}},
      {"\x1b[B", {named(K::kDown)}},
      {"\x1b[C", {named(K::kRight)}},
      {"\x1b[D", {named(K::kLeft)}},
      {"\x1b[H", {named(K::kHome)}},
      {"\x1b[F", {named(K::kEnd)}},
      {"\x1b[a", {named(K::kUp)}},
      {"\x1b[b", {named(K::kDown)}},
      {"\x1b[c", {named(K::kRight)}},
      {"\x1b[d", {named(K::kLeft)}},
      {"\x1bOa", {named(K::kUp)}},
      {"\x1bOb", {named(K::kDown)}},
      {"\x1bOc", {named(K::kRight)}},
      {"\x1bOd", {named(K::kLeft)}},
  });
}

// Rows that begin other rows: the decoder waits for the longest, and a pause or a byte that
// continues none ends what it holds.
TEST(KeyDecoder, APrefixOfRowsWaitsForTheLongestMatch) {
  const struct {
    const char* what;
    std::initializer_list<std::string_view> chunks;
    std::vector<Key> keys;
  } cases[] = {
      {"CSI 1 ~ and CSI 11 ~", {"\x1b[11~\x1b[1~"}, {fn(1), named(K::kHome)}},
      {"CSI [ A and CSI A", {"\x1b[[A\x1b[A"}, {fn(1), named(K::kUp)}},
      {"CSI 1 ; 5 A beside CSI 1 ~", {"\x1b[1;5A\x1b[1~"}, {named(K::kUp), named(K::kHome)}},
      {"SS3 beside SS3 M", {"\x1bOM\x1bOP"}, {named(K::kEnter), fn(1)}},
      {"cut off after CSI 1", {"\x1b[1", "~"}, {kIgnored, ch("~")}},
      {"cut off after CSI 2", {"\x1b[2", "4~"}, {kIgnored, ch("4"), ch("~")}},
      {"cut off after CSI [", {"\x1b[[", "A"}, {kIgnored, ch("A")}},
      {"cut off after SS3", {"\x1bO", "P"}, {kIgnored, ch("P")}},
      {"broken off by another key", {"\x1b[1\x1b[A"}, {kIgnored, named(K::kUp)}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.chunks), c.keys) << c.what;
}

TEST(KeyDecoder, AModifiedKeyIsTheKeyWithoutItsModifier) {
  expect_cases({
      {"\x1b[1;5A", {named(K::kUp)}},      // Ctrl-Up
      {"\x1b[1;2H", {named(K::kHome)}},    // Shift-Home
      {"\x1b[3;5~", {named(K::kDelete)}},  // Ctrl-Delete
      {"\x1b[24;8~", {fn(12)}},            // Ctrl-Alt-Shift-F12
      {"\x1b[1;2P", {fn(1)}},              // Shift-F1, named like SS3 P
      {"\x1bO5Q", {fn(2)}},                // Ctrl-F2 in the SS3 form
      {"\x1b[7^", {named(K::kHome)}},      // Ctrl-Home, rxvt
      {"\x1b[5@", {named(K::kPageUp)}},    // Ctrl-Shift-PgUp, rxvt
      {"\x1b\x1b[A", {named(K::kUp)}},     // Alt-Up, rxvt
      {"\x1b\x1bOD", {named(K::kLeft)}},   // Alt-Left in application mode
      {"\x1b[27;5;9~", {kIgnored}},        // Ctrl-Tab as xterm's other keys send it
  });
}

TEST(KeyDecoder, LoneEscapesAndControlBytes) {
  expect_cases({
      {"\x1b", {named(K::kEscape)}},
      {"\x1b\x1b", {named(K::kEscape), named(K::kEscape)}},
      {"\x1b\x1bx", {named(K::kEscape), kIgnored}},  // Esc, then Alt-x
      {"\x01", {kIgnored}},
      {std::string(1, '\0'), {kIgnored}},
      {"\x1c", {kIgnored}},
  });
}

// Every other sequence a terminal sends is one ignored key, and the byte after it is read as
// it stands.
TEST(KeyDecoder, EveryOtherSequenceIsSwallowedWhole) {
  const std::string long_csi = "\x1b[" + std::string(200, '1') + "A";
  const std::vector<std::pair<const char*, std::string>> sequences = {
      {"legacy mouse report", "\x1b[M !!"},
      {"legacy report, wheel", "\x1b[M`(("},
      {"legacy report, far corner", "\x1b[M#\xfe\xff"},
      {"legacy report, NUL coordinates", std::string("\x1b[M \0\0", 6)},
      {"1005 report, two-byte coordinates", "\x1b[M \xc3\xa9\xc2\x80"},
      {"1005 report, last coordinate one byte", "\x1b[M\xc3\xa0!\xc3"},
      {"1006 press", "\x1b[<0;12;5M"},
      {"1006 release", "\x1b[<0;12;5m"},
      {"1006 wheel, large", "\x1b[<65;300;120M"},
      {"1015 report", "\x1b[32;12;5M"},
      {"focus in", "\x1b[I"},
      {"focus out", "\x1b[O"},
      {"paste start", "\x1b[200~"},
      {"paste end", "\x1b[201~"},
      {"Shift-Tab", "\x1b[Z"},
      {"keypad 5", "\x1b[E"},
      {"a colour", "\x1b[31m"},
      {"cursor report", "\x1b[12;40R"},
      {"a linux key not in the table", "\x1b[[Z"},
      {"keypad 7, application mode", "\x1bOw"},
      {"OSC with BEL", "\x1b]0;title\x07"},
      {"OSC with ST", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
      {"OSC with UTF-8", "\x1b]2;\xc3\xa9t\xc3\xa9\x07"},
      {"DCS", "\x1bP1$r0m\x1b\\"},
      {"APC", "\x1b_Gi=1\x1b\\"},
      {"PM", "\x1b^note\x07"},
      {"SOS", "\x1bXstart\x1b\\"},
      {"charset", "\x1b(B"},
      {"Alt-x", "\x1bx"},
      {"Alt-[ as ESC [ and a final byte", "\x1b[x"},
      {"Alt-e-acute", "\x1b\xc3\xa9"},
      {"Alt-Enter", "\x1b\r"},
      {"Alt-Backspace", "\x1b\x7f"},
      {"a CSI longer than the decoder holds", long_csi},
  };
  for (const auto& [what, bytes] : sequences) {
    const std::vector<Key> got = decode({bytes + "x"});
    EXPECT_EQ(got, (std::vector<Key>{kIgnored, ch("x")})) << what;
  }
}

TEST(KeyDecoder, ABrokenSequenceEndsWhereItBreaks) {
  expect_cases({
      {"\x1b[1\r", {kIgnored, named(K::kEnter)}},
      {"\x1b[\xc3\xa9", {kIgnored, ch("\xc3\xa9")}},
      {"\x1b[M \x1b[A", {kIgnored, named(K::kUp)}},   // a report broken off by a key
      {"\x1b]0;t\x1b[A", {kIgnored, named(K::kUp)}},  // a string broken off by a key
      {"\x1b\xc3x", {kIgnored, ch("x")}},             // Alt with a broken character
      {"\x1bOx", {kIgnored}},
      {"\x1bO\x01", {kIgnored, kIgnored}},
  });
}

TEST(KeyDecoder, APauseEndsWhatIsHeld) {
  const struct {
    const char* what;
    std::initializer_list<std::string_view> chunks;
    std::vector<Key> keys;
  } cases[] = {
      {"Esc, then a bracket", {"\x1b", "[A"}, {named(K::kEscape), ch("["), ch("A")}},
      {"a sequence cut short", {"\x1b[1;", "5A"}, {kIgnored, ch("5"), ch("A")}},
      {"a mouse report cut short", {"\x1b[M !", "!"}, {kIgnored, ch("!")}},
      {"a string cut short", {"\x1b]0;ti", "t"}, {kIgnored, ch("t")}},
      {"a character cut short", {"\xc3", "\xa9"}, {ch("\xc3"), ch("\xa9")}},
  };
  for (const auto& c : cases) {
    const std::vector<Key> got = decode(c.chunks);
    EXPECT_EQ(got, c.keys) << c.what;
  }
}

TEST(KeyDecoder, TheTerminalsEraseCharacterIsBackspace) {
  EXPECT_EQ(decode_keys("\x15", 0x15).front().code, KeyCode::kBackspace);
  EXPECT_EQ(decode_keys("#", '#').front().code, KeyCode::kBackspace);
  EXPECT_EQ(decode_keys("\r", '\r').front().code, KeyCode::kEnter);  // Enter stays Enter
}

TEST(KeyDecoder, Utf8CharacterIsOneKeyHoldingItsBytes) {
  expect_cases({
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       {ch("\xc3\xa9"), ch("\xe2\x82\xac"), ch("\xf0\x9f\x98\x80")}},
      {"\xf4\x8f\xbf\xbf", {ch("\xf4\x8f\xbf\xbf")}},
  });
}

TEST(KeyDecoder, EachByteOfInvalidUtf8IsACharacterOfItsOwn) {
  expect_cases({
      {"\xc3x\xff", {ch("\xc3"), ch("x"), ch("\xff")}},
      {"\xc0\x80", {ch("\xc0"), ch("\x80")}},                                  // overlong
      {"\xe0\x80\xaf", {ch("\xe0"), ch("\x80"), ch("\xaf")}},                  // overlong
      {"\xf0\x8f\xbf\xbf", {ch("\xf0"), ch("\x8f"), ch("\xbf"), ch("\xbf")}},  // overlong
      {"\xed\xa0\x80", {ch("\xed"), ch("\xa0"), ch("\x80")}},                  // surrogate
      {"\xf4\x90\x80\x80", {ch("\xf4"), ch("\x90"), ch("\x80"), ch("\x80")}},  // > U+10FFFF
      {"\xf8\x88\x80\x80\x80", {ch("\xf8"), ch("\x88"), ch("\x80"), ch("\x80"), ch("\x80")}},
      {"\x80\xbf", {ch("\x80"), ch("\xbf")}},  // stray
      {"\xe2\x82\x1b[A", {ch("\xe2"), ch("\x82"), named(K::kUp)}},
  });
}

// In a locale of one byte per character (C, or an 8-bit one) every byte past ASCII is a
// character of its own, and Alt with one is one key; sequences are what they always are.
TEST(KeyDecoder, InAnEightBitLocaleEveryByteIsACharacter) {
  KeyDecoder decoder(0x7F, KeyTable::defaults(), Encoding::kSingleByte);
  std::vector<Key> keys;
  for (char c : std::string_view("\xe9t\xc3\xa9\x1b\xe9\xab\x1b[A")) {
    for (Key& k : decoder.feed(static_cast<unsigned char>(c))) keys.push_back(std::move(k));
  }
  EXPECT_EQ(keys, (std::vector<Key>{ch("\xe9"), ch("t"), ch("\xc3"), ch("\xa9"), named(K::kIgnored),
                                    ch("\xab"), named(K::kUp)}));
  EXPECT_FALSE(decoder.pending());
}

// The rows a terminal's description might add, as terminfo.cpp hands them over.
std::vector<KeyRow> fake_terminfo_rows() {
  return {
      {"\x1b"
       "A",
       named(K::kUp)},  // a terminal of the VT52 kind: ESC and a letter
      {"\x1b"
       "B",
       named(K::kDown)},
      {"\x1bOw", named(K::kHome)},    // keypad Home in application mode
      {"\x1b[7~", named(K::kEnd)},    // this terminal's own meaning wins over the default
      {"\x1b[1;2S", fn(16)},          // a modified form named for itself
      {"\x1b[5", named(K::kPageUp)},  // a row that is the start of another
  };
}

TEST(KeyTable, TerminfoRowsNameTheirKeysBesideTheDefaults) {
  KeyTable table = KeyTable::defaults();
  EXPECT_EQ(table.add(fake_terminfo_rows()), 0);
  expect_cases(
      {
          {"\x1b"
           "A",
           {named(K::kUp)}},
          {"\x1b"
           "Bx",
           {named(K::kDown), ch("x")}},
          {"\x1bOw", {named(K::kHome)}},
          {"\x1b[7~", {named(K::kEnd)}},
          {"\x1b[1;2S", {fn(16)}},
          {"\x1b[1;3S", {fn(4)}},                     // other modifiers still name F4
          {"\x1b[A", {named(K::kUp)}},                // the defaults stay
          {"\x1b[5~", {named(K::kPageUp)}},           // the longer row wins
          {"\x1b[5", {named(K::kPageUp)}},            // the row alone, then a pause
          {"\x1b[5;", {named(K::kPageUp), ch(";")}},  // the row, then what follows afresh
          {"\x1b[M !!x", {kIgnored, ch("x")}},
      },
      table);
}

TEST(KeyTable, RefusesRowsThatCannotBeKeys) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"a lone ESC", "\x1b"},
      {"a byte past ASCII", "\xc3"},
      {"two bytes without ESC", "ab"},
      {"longer than the decoder holds", "\x1b[" + std::string(kLongestKey, '1') + "~"},
      {"the start of a mouse report", "\x1b[M"},
      {"inside a mouse report", "\x1b[Mab"},
      {"the start of a string", "\x1b]0"},
      {"ending before its last byte", "\x1b[Ax"},
      {"Alt-x and more", "\x1bxy"},
  };
  for (const auto& c : cases) {
    KeyTable table = KeyTable::defaults();
    const std::size_t rows = table.rows().size();
    EXPECT_FALSE(table.add(c.bytes, named(K::kHome))) << c.what;
    EXPECT_EQ(table.rows().size(), rows) << c.what;
  }
}

// The key strings of real terminfo entries, read as the program reads them: every row is
// taken, and the terminal's own sequences decode as its keys.
TEST(TerminfoKeys, TheTerminalsKeyStringsSeedTheTable) {
  const struct {
    const char* term;
    const char* bytes;
    Key key;
  } cases[] = {
      {"linux", "\x1b[[A", fn(1)},
      {"linux", "\x1b[[E", fn(5)},
      {"linux", "\x1b[1~", named(K::kHome)},
      {"vt100", "\x1bOt", fn(5)},  // vt100's keypad function keys, named by terminfo alone
      {"vt100", "\x1bOy", fn(0)},
      {"rxvt-unicode", "\x1b[7$", named(K::kHome)},
      {"rxvt-unicode", "\x1b[d", named(K::kLeft)},
      {"xterm-256color", "\x1b[1;2P", fn(13)},  // the terminal names it F13, not Shift-F1
      {"xterm-256color", "\x1bOM", named(K::kEnter)},
      {"tmux-256color", "\x1b[1~", named(K::kHome)},
      {"screen", "\x1b[4~", named(K::kEnd)},
      {"ansi", "\x1b[L", named(K::kInsert)},
  };
  const char* saved = std::getenv("TERM");
  const std::string saved_term = saved != nullptr ? saved : "";
  for (const auto& c : cases) {
    ::setenv("TERM", c.term, 1);
    const std::optional<TerminfoResult> info = load_terminfo(STDERR_FILENO);
    if (!info) {
      ADD_FAILURE() << c.term << ": no terminfo entry";
      continue;
    }
    KeyTable table = KeyTable::defaults();
    EXPECT_EQ(table.add(info->keys), 0) << c.term;
    EXPECT_EQ(decode({c.bytes}, table), std::vector<Key>{c.key})
        << c.term << " " << ::testing::PrintToString(std::string(c.bytes));
  }
  if (saved != nullptr) {
    ::setenv("TERM", saved_term.c_str(), 1);
  } else {
    ::unsetenv("TERM");
  }
}

TEST(KeyDecoder, KeysHaveNamesForPeople) {
  EXPECT_EQ(key_name(named(K::kUp)), "Up");
  EXPECT_EQ(key_name(fn(12)), "F12");
  EXPECT_EQ(key_name(ch("\t")), "Tab (a character)");
  EXPECT_EQ(key_name(ch("\xc3\xa9")), "character \"\xc3\xa9\" U+00E9");
  EXPECT_EQ(key_name(ch("\xf0\x9f\x98\x80")), "character \"\xf0\x9f\x98\x80\" U+1F600");
  EXPECT_EQ(key_name(ch("\xff")), "invalid byte FF (a character shown as ?)");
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
// The masked form is the key's, read into a room of its own.
Typed type_at_prompt(std::string_view bytes, bool masked) {
  ScriptedKeys keys(bytes);
  ScreenConsole console(25, 80, keys);
  Typed typed;
  if (masked) {
    std::string room(kMaxAnswerBytes, '\0');
    room.resize(console.prompted_key("P: ", room));
    typed.answer = room;
  } else {
    typed.answer = console.prompted_input("P: ");
  }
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
       false, "a\tb", "P: a b"},  // Tab is a blank cell; Alt-c is not a c
      {"k\ty\r", true, "k\ty", "P: ***"},
      {"a\t\t\x7f"
       "b\r",
       false, "a\tb", "P: a b"},  // Backspace takes back a Tab
      {"k\x1b[M !!e\x1b[<0;3;4My\x1b[32;5;5M\r", true, "key", "P: ***"},  // mouse reports
      {"a\xc0\x80z\r", false, "a\xc0\x80z", "P: a??z"},                   // each invalid byte a ?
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

TEST(LineInput, BackspaceWalksBackOverAWrappedRow) {
  ScriptedKeys keys(std::string(81, 'x') + "\x7f\x7f\r");
  ScreenConsole console(25, 80, keys);
  EXPECT_EQ(console.prompted_input(""), std::string(79, 'x'));
  EXPECT_EQ(testing::row_text(console.screen(), 1), std::string(79, 'x'));
  EXPECT_EQ(testing::row_text(console.screen(), 2), "");
}

TEST(LineInput, EnterEchoesACarriageReturnOnly) {
  ScriptedKeys keys("abc\r");
  ScreenConsole console(25, 80, keys);
  console.prompted_input("P: ");
  EXPECT_EQ(console.screen().state().row, 1);
  EXPECT_EQ(console.screen().state().column, 0);
  console.line_output({"next"});
  EXPECT_EQ(testing::row_text(console.screen(), 2), "next");
}

// An answer holds at most 255 characters, counted as characters, not bytes: a character past
// them is neither stored nor echoed, and one taken back makes room for one more. Both consoles
// read their answers through this editor.
TEST(LineEditor, AnAnswerHoldsAtMost255Characters) {
  const auto times = [](int count, std::string_view character) {
    std::string text;
    for (int i = 0; i < count; ++i) text += character;
    return text;
  };
  const struct {
    const char* what;
    std::string typed;
    bool masked;
    std::string answer;
    std::string echoed;
  } cases[] = {
      {"255 characters", times(255, "x"), false, times(255, "x"), times(255, "x")},
      {"a 256th character", times(256, "x"), false, times(255, "x"), times(255, "x")},
      {"300 characters, masked", times(300, "k"), true, times(255, "k"), times(255, "*")},
      {"three-byte characters count as one", times(300, "\xe2\x82\xac"), true,
       times(255, "\xe2\x82\xac"), times(255, "*")},
      {"two-byte and one-byte characters", times(200, "\xc3\xa9") + times(80, "k"), false,
       times(200, "\xc3\xa9") + times(55, "k"), times(200, "\xc3\xa9") + times(55, "k")},
      {"Backspace at the limit makes room for one", times(256, "x") + "\x7fyz", false,
       times(254, "x") + "y", times(254, "x") + "y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LineEditor editor(c.masked);
    std::string echoed;
    for (const Key& key : decode_keys(c.typed)) {
      const LineEditor::Echo echo = editor.apply(key);
      if (echo.erase) echoed.resize(echoed.size() - echo.erased.size());
      echoed += echo.text;
    }
    EXPECT_TRUE(editor.answer() == c.answer) << editor.answer().size() << " bytes";
    EXPECT_TRUE(echoed == c.echoed) << echoed.size() << " bytes echoed";
    EXPECT_TRUE(editor.shown() == c.echoed);
  }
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
