/*
 * Turns colour notations such as "W+/R, W+/B" into attributes and, separately, checks them.
 * Parsing is lenient: side_colour skips marks it does not know, so parse_colours has no way to
 * report an error. unreadable_colour_pair applies stricter rules to the same text; neither calls
 * the other, so a caller that wants mistakes reported must run the check itself.
 */
#include "console/model/attr.h"

#include <cctype>

namespace quorvex {
namespace {

// Colour number of one side of a pair; letters combine (so "BG" is cyan), "+" brightens.
int side_colour(std::string_view side, bool& bright) {
  // The bits are ORed, so order and repeats do not matter: "GR+" gives 2 | 4 = 6 and sets bright.
  int colour = 0;
  for (char c : side) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
      case 'B':
        colour |= 1;
        break;
      case 'G':
        colour |= 2;
        break;
      case 'R':
        colour |= 4;
        break;
      case 'W':
        colour |= 7;
        break;
      case '+':
        bright = true;
        break;
      default:
        break;  // "N" (black), blanks and unknown marks add nothing
    }
  }
  return colour;
}

std::optional<Attr> parse_pair(std::string_view pair) {
  while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
  while (!pair.empty() && pair.back() == ' ') pair.remove_suffix(1);
  if (pair.empty()) return std::nullopt;
  const auto slash = pair.find('/');
  bool bright = false;
  bool unused = false;
  const int fg = side_colour(pair.substr(0, slash), bright);
  // Without a slash the background is black. A "+" there is dropped, as Attr has no bright
  // background.
  const int bg = slash == std::string_view::npos ? 0 : side_colour(pair.substr(slash + 1), unused);
  // "W+/R" gives 7, 4 and bright, stored as 0x4F.
  return make_attr(fg, bg, bright);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// True for one side of a pair: colour letters, at least one, and "+" marks.
bool readable_side(std::string_view side) {
  side = trimmed(side);
  bool letter = false;
  for (const char c : side) {
    const int upper = std::toupper(static_cast<unsigned char>(c));
    if (upper == 'B' || upper == 'G' || upper == 'R' || upper == 'W' || upper == 'N') {
      letter = true;
    } else if (c != '+') {
      return false;
    }
  }
  // A side that is empty or only "+" fails, so "W/" is unreadable.
  return letter;
}

}  // namespace

std::optional<std::string_view> unreadable_colour_pair(std::string_view notation) {
  // Checks every pair, even those after the second, which parse_colours ignores. The result views
  // the caller's text.
  for (;;) {
    const std::size_t comma = notation.find(',');
    const std::string_view pair = trimmed(notation.substr(0, comma));
    if (!pair.empty()) {
      const std::size_t slash = pair.find('/');
      const bool readable =
          readable_side(pair.substr(0, slash)) &&
          (slash == std::string_view::npos || readable_side(pair.substr(slash + 1)));
      if (!readable) return pair;
    }
    if (comma == std::string_view::npos) return std::nullopt;
    notation.remove_prefix(comma + 1);
  }
}

ColourSetting parse_colours(std::string_view notation) {
  ColourSetting setting;
  const auto comma = notation.find(',');
  setting.standard = parse_pair(notation.substr(0, comma));
  if (comma != std::string_view::npos) {
    const auto rest = notation.substr(comma + 1);
    setting.enhanced = parse_pair(rest.substr(0, rest.find(',')));
  }
  return setting;
}

std::optional<ColourSetting> given_colours(std::string_view notation) {
  if (notation.empty()) return std::nullopt;
  // Blanks alone get this far and give a setting with neither colour set.
  return parse_colours(notation);
}

}  // namespace quorvex
