#include "console/alert_window.h"

#include <algorithm>

#include "text/utf8.h"

namespace quorvex {
namespace {

constexpr char kLineSeparator = ';';
constexpr std::string_view kColourPairs = "W+/R, W+/B";
constexpr std::string_view kMonochromePairs = "N/W, W/N";

int width_of(std::string_view text) {
  return static_cast<int>(utf8_count(text));
}

}  // namespace

int WINMENU(ScreenConsole& console, std::string_view cMessage, std::string_view cChoice1,
            std::optional<std::string_view> cChoice2, std::optional<std::string_view> cChoice3,
            std::optional<std::string_view> cChoice4, std::optional<std::string_view> cColor) {
  const int nOldWindow = console.window_select();
  int nResult = 1;

  // The row of choices: each after the first stands three columns after the one before it.
  int nChoiceWidth = width_of(cChoice1);
  if (cChoice2) {
    nChoiceWidth += 3 + width_of(*cChoice2);
    if (cChoice3) {
      nChoiceWidth += 3 + width_of(*cChoice3);
      if (cChoice4) nChoiceWidth += 3 + width_of(*cChoice4);
    }
  }

  int nWidth = nChoiceWidth;
  const int nLines = part_count(cMessage, kLineSeparator);
  for (int k = 1; k <= nLines; ++k) {
    nWidth = std::max(nWidth, width_of(part(cMessage, kLineSeparator, k)));
  }

  // Laid out again whenever the screen changes size while the menu waits, so the window is
  // centred on the screen as it is now; the choice then current stays current.
  for (;;) {
    // Centred on the whole screen; an odd spare row or column falls below or right of it.
    console.window_select(0);
    const AreaBounds screen = console.area_bounds();
    const double nTop =
        screen.first_row + (screen.last_row - screen.first_row - (nLines + 3)) / 2.0;
    const double nLeft =
        screen.first_column + (screen.last_column - screen.first_column - (nWidth + 3)) / 2.0;
    const double nBottom = nTop + nLines + 3;
    const double nRight = nLeft + nWidth + 3;
    console.window_open(nTop, nLeft, nBottom, nRight);

    if (cColor) {
      console.set_colour(*cColor);
    } else {
      console.set_colour(console.is_colour() ? kColourPairs : kMonochromePairs);
    }
    console.window_frame(1);
    console.window_margins(0, 1, 0, 1);

    for (int k = 1; k <= nLines; ++k) {
      console.text_output(console.centre(part(cMessage, kLineSeparator, k)));
      console.set_cursor(k, 0);
    }

    const int row = console.cursor_row() + 1;
    console.register_prompt(row, (console.last_column() - nChoiceWidth) / 2.0, cChoice1);
    if (cChoice2) {
      console.register_prompt(row, console.cursor_column() + 3, *cChoice2);
      if (cChoice3) {
        console.register_prompt(row, console.cursor_column() + 3, *cChoice3);
        if (cChoice4) console.register_prompt(row, console.cursor_column() + 3, *cChoice4);
      }
    }

    const int picked = console.menu_select(
        [&nResult](std::optional<int> value) {
          if (value) nResult = *value;
          return nResult;
        },
        "nResult");

    console.window_close();
    if (picked != ScreenConsole::kRelayout) break;
    console.redraw();
  }

  console.window_select(nOldWindow);
  return nResult;
}

}  // namespace quorvex
