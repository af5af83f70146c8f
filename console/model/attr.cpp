#include "console/model/attr.h"

#include <cctype>

namespace quorvex {
namespace {

// Colour number of one side of a pair; letters combine (so "BG" is cyan), "+" brightens.
int side_colour(std::string_view side, bool& bright) {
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
  const int bg = slash == std::string_view::npos ? 0 : side_colour(pair.substr(slash + 1), unused);
  return make_attr(fg, bg, bright);
}

}  // namespace

Colours parse_colours(std::string_view notation, Colours colours) {
  const auto comma = notation.find(',');
  if (auto standard = parse_pair(notation.substr(0, comma))) colours.standard = *standard;
  if (comma != std::string_view::npos) {
    const auto rest = notation.substr(comma + 1);
    if (auto enhanced = parse_pair(rest.substr(0, rest.find(',')))) colours.enhanced = *enhanced;
  }
  return colours;
}

}  // namespace quorvex
