// Colour attributes of screen cells, in the DOS layout: bits 0-2 the foreground (blue, green,
// red), bit 3 a bright foreground, bits 4-6 the background.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvex {

struct Attr {
  std::uint8_t dos = 0x07;
  // The terminal's own foreground and background, used for everything outside alert windows,
  // so that the program's messages look like the rest of the user's terminal.
  bool terminal_default = true;

  constexpr int foreground() const noexcept { return dos & 0x07; }
  constexpr int background() const noexcept { return (dos >> 4) & 0x07; }
  constexpr bool bright() const noexcept { return (dos & 0x08) != 0; }
  friend constexpr bool operator==(Attr, Attr) = default;
};

// An explicit colour pair: foreground and background in DOS order, and brightness.
constexpr Attr make_attr(int foreground, int background, bool bright) noexcept {
  return Attr{
      static_cast<std::uint8_t>((foreground & 7) | (bright ? 8 : 0) | ((background & 7) << 4)),
      false};
}

// The standard colour (frame, text, choices) and the enhanced colour (the current choice).
struct Colours {
  Attr standard{};
  Attr enhanced{0x70, false};
  friend constexpr bool operator==(const Colours&, const Colours&) = default;
};

// DOS colour numbers are blue-green-red from bit 0; terminal colour numbers are red-green-blue.
constexpr int dos_to_ansi(int colour) noexcept {
  return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2);
}

// How a colour looks on a terminal that shows none: reverse video for a coloured background,
// bold for a bright foreground; the terminal's own colours are plain.
struct MonochromeLook {
  bool reverse = false;
  bool bold = false;
  friend constexpr bool operator==(MonochromeLook, MonochromeLook) = default;
};
constexpr MonochromeLook monochrome_look(Attr attr) noexcept {
  if (attr.terminal_default) return {};
  return MonochromeLook{attr.background() != 0, attr.bright()};
}

// A colour that looks like `attr` in reverse video on a terminal without colours: black on
// white where `attr` is plain, white on black where it is reversed; bold stays as it was.
constexpr Attr reversed_look(Attr attr) noexcept {
  const MonochromeLook look = monochrome_look(attr);
  return look.reverse ? make_attr(7, 0, look.bold) : make_attr(0, 7, look.bold);
}

// What a colour specification sets: the standard colour and the enhanced one, each absent where
// its pair is left out, so that the colour it would replace stays.
struct ColourSetting {
  std::optional<Attr> standard;
  std::optional<Attr> enhanced;

  // `colours` with the colours set here in place of theirs.
  constexpr Colours over(Colours colours) const noexcept {
    if (standard) colours.standard = *standard;
    if (enhanced) colours.enhanced = *enhanced;
    return colours;
  }
  friend constexpr bool operator==(const ColourSetting&, const ColourSetting&) = default;
};

// Reads a colour specification such as "W+/R, W+/B": pairs "fg/bg" separated by commas,
// letters B G R W N in either case, "+" for a bright foreground. The first pair sets the
// standard colour, the second the enhanced one; an empty or missing pair sets nothing.
ColourSetting parse_colours(std::string_view notation);

// The colours a colour specification given on a command line asks for: absent for an empty
// one, which asks for none (the window then takes the display's own pair).
std::optional<ColourSetting> given_colours(std::string_view notation);

// The first pair of a colour specification that cannot be read, blanks around it removed;
// absent when every pair reads. A pair is a foreground of one or more of the letters B G R W N
// (either case, "+" among them for bright), then optionally "/" and a background of such letters;
// an empty pair keeps its colour. parse_colours would take an unreadable pair as black.
std::optional<std::string_view> unreadable_colour_pair(std::string_view notation);

}  // namespace quorvex
