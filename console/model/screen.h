// The screen model: a grid of cells, the windows open on it, and the selected window's cursor,
// usable area and colours. Plain data with no I/O; a renderer turns it into terminal output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "console/model/attr.h"

namespace quorvex {

struct Cell {
  char32_t ch = U' ';
  Attr attr{};
  friend constexpr bool operator==(const Cell&, const Cell&) = default;
};
static_assert(std::is_trivially_copyable_v<Cell>);
static_assert(sizeof(Cell) <= 8);

// A rectangle of screen cells, edges included.
struct Rect {
  int top = 0, left = 0, bottom = -1, right = -1;
  constexpr int rows() const noexcept { return bottom - top + 1; }
  constexpr int columns() const noexcept { return right - left + 1; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Rows by columns cells, row-major.
class Grid {
 public:
  Grid() = default;
  Grid(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows) * columns) {}
  int rows() const noexcept { return rows_; }
  int columns() const noexcept { return columns_; }
  Cell& at(int row, int column) { return cells_[row * columns_ + column]; }
  const Cell& at(int row, int column) const { return cells_[row * columns_ + column]; }
  friend bool operator==(const Grid&, const Grid&) = default;

 private:
  int rows_ = 0;
  int columns_ = 0;
  std::vector<Cell> cells_;
};

// Where output goes in one window: its usable area, its cursor (relative to the area) and its
// colours. A cursor column equal to the area's width means "just after the last column": the
// next character wraps first, so a text that fills a row does not scroll the area.
struct WindowState {
  Rect area;
  int row = 0;
  int column = 0;
  Colours colours{};
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

// The box characters of frame style 1, in the order top-left, top, top-right, right,
// bottom-right, bottom, bottom-left, left.
inline constexpr char32_t kFrameSingle[8] = {U'┌', U'─', U'┐', U'│', U'┘', U'─', U'└', U'│'};

class Screen {
 public:
  Screen(int rows, int columns);

  const Grid& grid() const noexcept { return grid_; }
  int rows() const noexcept { return grid_.rows(); }
  int columns() const noexcept { return grid_.columns(); }

  // The selected window's state; window 0 is the whole screen.
  const WindowState& state() const noexcept { return windows_[selected_].state; }
  // The cursor in screen coordinates, as the terminal should show it.
  int cursor_screen_row() const noexcept;
  int cursor_screen_column() const noexcept;

  // Gives the screen a new size while no window is open: every cell keeps its place, those
  // past the new edges are dropped and new ones are blanks in the screen's standard colour.
  // When the cursor's row is past the new last row, the rows move up until it is the last one,
  // as a terminal keeps its cursor in view. A run of resizes with nothing changed in between
  // starts each from the screen as it was before the first, so a size passed on the way (a
  // window dragged small and back) loses nothing. Returns false, changing nothing, while a
  // window is open or for a size under 1 by 1.
  bool resize(int rows, int columns);

  // Blanks the whole screen in the selected window's standard colour.
  void clear();
  // Moves the cursor within the usable area; a place outside the
  // area lands on its nearest edge.
  void set_cursor(int row, int column);
  // Carriage return: back to the first column of the row.
  void carriage_return();
  // Line feed: down one row, scrolling the usable area up at its last row.
  void line_feed();
  // Writes text (UTF-8) at the cursor in the standard colour, wrapping at the area's right edge.
  void write_text(std::string_view text);
  // The same in a given colour.
  void write_text(std::string_view text, Attr attr);
  // Puts one cell at screen coordinates, leaving the cursor alone.
  void set_cell(int row, int column, Cell cell) { grid_.at(row, column) = cell; }
  // Takes back the cell before the cursor: the cursor moves onto it and it becomes a blank.
  void erase_back();

  // The number of the selected window (0 for the whole screen).
  int selected_window() const noexcept { return selected_; }
  // Selects window `number` if it is open; 0 selects the whole screen and closes nothing.
  void select_window(int number);
  // Opens a window with the given edges, shifted onto the screen and cut to
  // its size; saves the cells under it. Returns its number, or 0 when nothing opened.
  int open_window(int top, int left, int bottom, int right);
  // Removes the selected window, restores the cells it covered, and selects the window that
  // was selected when it opened. Does nothing for window 0.
  void close_window();
  // Number of windows open, the whole screen not counted.
  int open_windows() const noexcept { return static_cast<int>(windows_.size()) - 1; }

  // Sets the selected window's colours.
  void set_colours(const Colours& colours);
  // Draws a single-line frame along the usable area's edge and fills the inside with blanks,
  // then shrinks the area by one on every side; nothing when the area is under 3 by 3.
  void frame();
  // Shrinks the usable area by the given rows and columns; the cursor keeps its place.
  void margins(int top, int left, int bottom, int right);

 private:
  struct Window {
    Rect bounds;          // the rectangle it covers, frame included
    WindowState state;    // its own usable area, cursor and colours
    int opened_from = 0;  // the window selected when it opened
    std::vector<Cell> under;
  };

  WindowState& current() noexcept { return windows_[selected_].state; }
  void put(char32_t ch, Attr attr);
  void scroll_up(const Rect& area, Attr blank);

  // The whole screen's cells and state, before a run of resizes and after its latest one.
  struct Snapshot {
    Grid grid;
    WindowState state;
  };

  Grid grid_;
  std::vector<Window> windows_;  // [0] is the whole screen
  int selected_ = 0;
  std::vector<Snapshot> resize_run_;  // empty, or {before the first, after the latest}
};

// The centred form of a line in a field of `width` columns: trailing blanks dropped (a line of
// blanks keeps one), cut to `width` characters, half the spare before it, rounded down.
std::string centre_line(std::string_view line, int width);

}  // namespace quorvex
