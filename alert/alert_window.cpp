#include "alert/alert_window.h"

#include <algorithm>

#include "text/parts.h"

namespace quorvex {
namespace {

constexpr char kLineSeparator = ';';
// The window's colours when the request gives none: bright white on red, the current choice
// bright white on blue; without colours black on white, the current choice white on black.
constexpr Colours kColourPairs{make_attr(7, 4, true), make_attr(7, 1, true)};
constexpr Colours kMonochromePairs{make_attr(0, 7, false), make_attr(7, 0, false)};
// Blank columns between two choices on the choice row.
constexpr int kChoiceGap = 3;

}  // namespace

AlertWindow::AlertWindow(ScreenConsole& console, const AlertRequest& request)
    : console_(console), request_(request) {
  // Widths are in columns: a wide character takes two.
  auto width_of = [&console](std::string_view text) { return console.text_width(text); };
  // The row of choices: each after the first stands kChoiceGap columns after the one before.
  for (std::size_t i = 0; i < request.choices.size(); ++i) {
    choice_width_ += (i > 0 ? kChoiceGap : 0) + width_of(request.choices[i]);
  }
  lines_ = part_count(request.message, kLineSeparator);
  width_ = choice_width_;
  for (int k = 1; k <= lines_; ++k) {
    width_ = std::max(width_, width_of(part(request.message, kLineSeparator, k)));
  }
}

AlertWindow::~AlertWindow() {
  console_.stop_laying_out(*this);
}

std::vector<MenuChoice> AlertWindow::layout(ScreenSize size) {
  const std::string_view message = request_.message;
  // Centred on the whole screen. The centre may fall on a half row or column: the edges are
  // reckoned in half units and cut toward zero, which is what C++ division does, so an odd
  // spare row or column falls below or right of the window.
  console_.select_window(0);
  // A message taller than the screen shows its first lines, so that the blank row and the row
  // of choices always fit inside the frame.
  const int lines = std::clamp(size.rows - 4, 0, lines_);
  const int top2 = size.rows - 1 - (lines + 3);
  const int left2 = size.columns - 1 - (width_ + 3);
  window_ = console_.open_window(top2 / 2, left2 / 2, (top2 + 2 * (lines + 3)) / 2,
                                 (left2 + 2 * (width_ + 3)) / 2);

  if (request_.colour) {
    console_.set_colour(*request_.colour);
  } else {
    console_.set_colours(console_.is_colour() ? kColourPairs : kMonochromePairs);
  }
  console_.frame_window(FrameStyle::kSingleLine);
  console_.set_window_margins(0, 1, 0, 1);

  for (int k = 1; k <= lines; ++k) {
    console_.text_output(console_.centre(part(message, kLineSeparator, k)));
    console_.set_cursor(k, 0);
  }

  // The choice row is the last inner row; its start is cut toward zero like the edges.
  const int row = console_.cursor_row() + 1;
  int column = (console_.last_column() - choice_width_) / 2;
  std::vector<MenuChoice> menu;
  for (const std::string& choice : request_.choices) {
    menu.push_back(console_.place_choice(row, column, choice));
    column = console_.cursor_column() + kChoiceGap;
  }
  return menu;
}

void AlertWindow::lift() {
  if (window_ == 0) return;
  console_.select_window(window_);
  console_.close_window();
  window_ = 0;
}

int AlertWindow::run() {
  const int old_window = console_.selected_window();
  console_.keep_laid_out(*this);
  const int picked = console_.menu_select(*this);
  console_.stop_laying_out(*this);
  lift();
  console_.select_window(old_window);
  return picked;
}

int show_alert(ScreenConsole& console, const AlertRequest& request) {
  return AlertWindow(console, request).run();
}

}  // namespace quorvex
