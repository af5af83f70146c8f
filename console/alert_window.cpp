#include "console/alert_window.h"

#include <algorithm>

#include "text/utf8.h"

namespace quorvex {
namespace {

constexpr char kLineSeparator = ';';
constexpr std::string_view kColourPairs = "W+/R, W+/B";
constexpr std::string_view kMonochromePairs = "N/W, W/N";
// Blank columns between two choices on the choice row.
constexpr int kChoiceGap = 3;

int width_of(std::string_view text) {
  return static_cast<int>(utf8_count(text));
}

}  // namespace

int show_alert(ScreenConsole& console, const AlertRequest& request) {
  const int old_window = console.window_select();
  int result = 1;

  // The row of choices: each after the first stands kChoiceGap columns after the one before.
  int choice_width = 0;
  for (std::size_t i = 0; i < request.choices.size(); ++i) {
    choice_width += (i > 0 ? kChoiceGap : 0) + width_of(request.choices[i]);
  }

  const std::string_view message = request.message;
  const int lines = part_count(message, kLineSeparator);
  int width = choice_width;
  for (int k = 1; k <= lines; ++k) {
    width = std::max(width, width_of(part(message, kLineSeparator, k)));
  }

  // Laid out again whenever the screen changes size while the menu waits, so the window is
  // centred on the screen as it is now; the choice then current stays current.
  for (;;) {
    // Centred on the whole screen. The centre may fall on a half row or column: the edges are
    // reckoned in half units and cut toward zero, which is what C++ division does, so an odd
    // spare row or column falls below or right of the window.
    console.window_select(0);
    const AreaBounds screen = console.area_bounds();
    const int top2 = 2 * screen.first_row + (screen.last_row - screen.first_row - (lines + 3));
    const int left2 =
        2 * screen.first_column + (screen.last_column - screen.first_column - (width + 3));
    console.window_open(top2 / 2, left2 / 2, (top2 + 2 * (lines + 3)) / 2,
                        (left2 + 2 * (width + 3)) / 2);

    if (request.colour) {
      console.set_colour(*request.colour);
    } else {
      console.set_colour(console.is_colour() ? kColourPairs : kMonochromePairs);
    }
    console.window_frame(1);
    console.window_margins(0, 1, 0, 1);

    for (int k = 1; k <= lines; ++k) {
      console.text_output(console.centre(part(message, kLineSeparator, k)));
      console.set_cursor(k, 0);
    }

    // The choice row is the last inner row; its start is cut toward zero like the edges.
    const int row = console.cursor_row() + 1;
    int column = (console.last_column() - choice_width) / 2;
    for (const std::string& choice : request.choices) {
      console.register_prompt(row, column, choice);
      column = console.cursor_column() + kChoiceGap;
    }

    const int picked = console.menu_select([&result](std::optional<int> value) {
      if (value) result = *value;
      return result;
    });

    console.window_close();
    if (picked != ScreenConsole::kRelayout) break;
    console.redraw();
  }

  console.window_select(old_window);
  return result;
}

}  // namespace quorvex
