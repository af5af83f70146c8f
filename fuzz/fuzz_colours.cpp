// Fuzz target: the colour specification parser (parse_colours).
//
// Properties: letter case and blanks around a pair do not matter; "W" is "BGR"; only the first two
// pairs count; a pair left out (empty or blanks) keeps its colour; a pair given sets an explicit
// colour, bright exactly when its foreground side holds "+"; and the colours parsed, written
// back in the notation, parse to the same colours.
//
// Input: three header bytes, then the colour specification.
//   [0] the standard colour's DOS byte to start from   [1] the enhanced colour's
//   [2] bit 0: the standard colour is the terminal's default, bit 1: the enhanced one is
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/model/attr.h"
#include "fuzz/property.h"

namespace {

using quorvex::Attr;
using quorvex::Colours;

std::string with_case(std::string_view text, int (*change)(int)) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) c = static_cast<char>(change(byte));
  }
  return out;
}

// Part k (from 0) of the colour specification between commas; empty past the last.
std::string_view pair_text(std::string_view notation, int k) {
  for (; k > 0; --k) {
    const std::size_t comma = notation.find(',');
    if (comma == std::string_view::npos) return {};
    notation.remove_prefix(comma + 1);
  }
  return notation.substr(0, notation.find(','));
}

bool blank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// The letters of one side of a pair.
std::string side_letters(int colour) {
  std::string letters;
  if (colour & 1) letters += 'B';
  if (colour & 2) letters += 'G';
  if (colour & 4) letters += 'R';
  return letters.empty() ? "N" : letters;
}

// An explicit colour written in the notation.
std::string notation_of(Attr attr) {
  return side_letters(attr.foreground()) + (attr.bright() ? "+" : "") + "/" +
         side_letters(attr.background());
}

// A pair that was given: an explicit colour, bright exactly when its foreground side says so.
void check_given(Attr attr, std::string_view pair) {
  QV_REQUIRE(!attr.terminal_default);
  QV_REQUIRE((attr.dos & 0x80) == 0);
  const std::string_view foreground = pair.substr(0, pair.find('/'));
  QV_REQUIRE(attr.bright() == (foreground.find('+') != std::string_view::npos));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 3;
  if (size < kHeader) return 0;
  const Colours start{Attr{data[0], (data[2] & 1) != 0}, Attr{data[1], (data[2] & 2) != 0}};
  const std::string_view notation(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);
  const auto parse = [](std::string_view text, Colours base) {
    return quorvex::parse_colours(text).over(base);
  };
  const Colours parsed = parse(notation, start);

  QV_REQUIRE(parse(with_case(notation, std::toupper), start) == parsed);
  QV_REQUIRE(parse(with_case(notation, std::tolower), start) == parsed);

  // Letters combine: white is blue, green and red together.
  std::string spelled_out;
  for (char c : notation)
    spelled_out += c == 'W' || c == 'w' ? std::string("BGR") : std::string(1, c);
  QV_REQUIRE(parse(spelled_out, start) == parsed);

  const std::string_view first = pair_text(notation, 0);
  const std::string_view second = pair_text(notation, 1);
  const bool has_second = notation.find(',') != std::string_view::npos;
  const std::string two_pairs = std::string(first) + (has_second ? "," + std::string(second) : "");
  QV_REQUIRE(parse(two_pairs, start) == parsed);
  QV_REQUIRE(parse("  " + std::string(first) + "  ," + "   " + std::string(second) + " ", start) ==
             parsed);

  if (blank(first)) {
    QV_REQUIRE(parsed.standard == start.standard);
  } else {
    check_given(parsed.standard, first);
  }
  if (blank(second)) {
    QV_REQUIRE(parsed.enhanced == start.enhanced);
  } else {
    check_given(parsed.enhanced, second);
  }

  // Written back in the notation, explicit colours parse to themselves whatever came before.
  const Colours other{Attr{0x5A, true}, Attr{0x0F, false}};
  Colours explicit_colours = parsed;
  explicit_colours.standard.terminal_default = false;
  explicit_colours.enhanced.terminal_default = false;
  explicit_colours.standard.dos &= 0x7F;
  explicit_colours.enhanced.dos &= 0x7F;
  const std::string written =
      notation_of(explicit_colours.standard) + ", " + notation_of(explicit_colours.enhanced);
  QV_REQUIRE(parse(written, other) == explicit_colours);
  return 0;
}
