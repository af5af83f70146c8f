#include "text/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvex {
namespace {

// The characters of a text as utf8_next walks it: code point and validity of each.
struct Walked {
  char32_t code;
  bool valid;
  friend bool operator==(const Walked&, const Walked&) = default;
};
std::vector<Walked> walk(std::string_view text) {
  std::vector<Walked> out;
  for (std::size_t at = 0; at < text.size();) {
    const CharAt c = utf8_next(text, at);
    out.push_back({c.code, c.valid});
    at += c.length;
  }
  return out;
}

constexpr Walked kBad{kReplacement, false};

TEST(Utf8, ValidSequencesAtTheEdgesOfEachLength) {
  const struct {
    const char* bytes;
    char32_t code;
  } cases[] = {
      {"\x7f", 0x7F},
      {"\xc2\x80", 0x80},
      {"\xdf\xbf", 0x7FF},
      {"\xe0\xa0\x80", 0x800},
      {"\xed\x9f\xbf", 0xD7FF},  // the last code point before the surrogates
      {"\xee\x80\x80", 0xE000},  // the first after them
      {"\xef\xbf\xbf", 0xFFFF},
      {"\xf0\x90\x80\x80", 0x10000},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(walk(c.bytes), (std::vector<Walked>{{c.code, true}}))
        << ::testing::PrintToString(std::string(c.bytes));
  }
}

TEST(Utf8, EachByteOfAnInvalidSequenceIsACharacterOfItsOwn) {
  const struct {
    const char* what;
    std::string bytes;
    std::vector<Walked> walked;
  } cases[] = {
      {"overlong NUL", "\xc0\x80", {kBad, kBad}},
      {"overlong slash", "\xc1\xaf", {kBad, kBad}},
      {"overlong three bytes", "\xe0\x9f\xbf", {kBad, kBad, kBad}},
      {"overlong four bytes", "\xf0\x8f\xbf\xbf", {kBad, kBad, kBad, kBad}},
      {"high surrogate", "\xed\xa0\x80", {kBad, kBad, kBad}},
      {"low surrogate", "\xed\xbf\xbf", {kBad, kBad, kBad}},
      {"past U+10FFFF", "\xf4\x90\x80\x80", {kBad, kBad, kBad, kBad}},
      {"lead F5", "\xf5\x80\x80\x80", {kBad, kBad, kBad, kBad}},
      {"FF", "\xff", {kBad}},
      {"stray continuation",
       "a\x80"
       "b",
       {{U'a', true}, kBad, {U'b', true}}},
      {"cut short by ASCII", "\xe2\x82x", {kBad, kBad, {U'x', true}}},
      {"cut short by a new lead", "\xc3\xc3\xa9", {kBad, {0xE9, true}}},
      {"cut short by the end", "\xf0\x9f\x98", {kBad, kBad, kBad}},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(c.bytes), c.walked) << c.what;
}

TEST(Utf8, CountsAndLengthsFollowTheSameRule) {
  EXPECT_EQ(utf8_count("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), 4u);
  EXPECT_EQ(utf8_count("\xed\xa0\x80"), 3u);
  EXPECT_EQ(utf8_char_length("\xe0\x9f\xbf", 0), 1u);
  EXPECT_EQ(utf8_char_length("\xc3\xa9", 0), 2u);
}

// The rule from its definition, byte by byte: a sequence of n bytes is a lead byte of n bits
// set (then a zero) and n - 1 bytes 10xxxxxx, and it is valid when the code point it makes
// needs n bytes, is no surrogate and is at most U+10FFFF. What the first character of `text`
// is by that rule.
CharAt by_definition(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1, true};
  const CharAt invalid{kReplacement, 1, false};
  std::size_t n = 0;
  while (n < 8 && (lead & (0x80 >> n)) != 0) ++n;
  if (n < 2 || n > 4 || text.size() < n) return invalid;
  char32_t code = lead & (0xFFu >> (n + 1));
  for (std::size_t i = 1; i < n; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >> 6 != 2) return invalid;
    code = code << 6 | (byte & 0x3Fu);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return invalid;
  return {code, n, true};
}

bool same(const CharAt& a, const CharAt& b) {
  return a.code == b.code && a.length == b.length && a.valid == b.valid;
}

// Every text of one to three bytes: its first character is what the definition makes of it.
TEST(Utf8, EverySequenceOfUpToThreeBytesFollowsTheDefinition) {
  std::string text;
  std::size_t wrong = 0;
  for (std::size_t length = 1; length <= 3; ++length) {
    text.assign(length, '\0');
    for (std::uint32_t bytes = 0; bytes < (1u << (8 * length)); ++bytes) {
      for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(bytes >> (8 * i));
      if (!same(utf8_next(text, 0), by_definition(text)) && ++wrong <= 5) {
        ADD_FAILURE() << ::testing::PrintToString(text);
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// Four bytes: every lead and second byte, with third and fourth bytes at the edges of the
// continuation range and beyond it.
TEST(Utf8, FourByteSequencesFollowTheDefinition) {
  const unsigned char tails[] = {0x00, 0x41, 0x7F, 0x80, 0x81, 0x8F, 0x90, 0x9F,
                                 0xA0, 0xBE, 0xBF, 0xC0, 0xC3, 0xF0, 0xFF};
  std::string text(4, '\0');
  std::size_t wrong = 0;
  for (unsigned lead = 0; lead < 256; ++lead) {
    for (unsigned second = 0; second < 256; ++second) {
      for (const unsigned char third : tails) {
        for (const unsigned char fourth : tails) {
          text = {static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                  static_cast<char>(fourth)};
          if (!same(utf8_next(text, 0), by_definition(text)) && ++wrong <= 5) {
            ADD_FAILURE() << ::testing::PrintToString(text);
          }
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// Every code point encodes to the one valid sequence that decodes back to it.
TEST(Utf8, AppendWritesEveryCodePointInItsShortestForm) {
  std::size_t wrong = 0;
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    std::string out;
    utf8_append(out, code);
    const CharAt back = out.empty() ? CharAt{0, 0, false} : utf8_next(out, 0);
    if (!same(back, CharAt{code, out.size(), true}) && ++wrong <= 5) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(code) << ": "
                    << ::testing::PrintToString(out);
    }
  }
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace quorvex
