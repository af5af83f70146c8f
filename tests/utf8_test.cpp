#include "text/utf8.h"

#include <gtest/gtest.h>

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
    const Utf8Char c = utf8_next(text, at);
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
  EXPECT_EQ(utf8_decode("\xc0\x80", 0, 1), kReplacement);
  EXPECT_EQ(utf8_decode("\xc3\xa9", 0, 2), char32_t{0xE9});
}

TEST(Utf8, AppendWritesTheShortestForm) {
  for (const char32_t code : {0x41u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string out;
    utf8_append(out, code);
    const Utf8Char back = utf8_next(out, 0);
    EXPECT_TRUE(back.valid && back.code == code && back.length == out.size())
        << static_cast<unsigned>(code);
  }
}

}  // namespace
}  // namespace quorvex
