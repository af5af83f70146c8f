// The screen model: a grid of cells, the windows open on it, and the selected window's cursor,
// usable area and colours. Plain data with no I/O; a renderer turns it into terminal output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "console/model/attr.h"
#include "text/characters.h"

namespace quorvex {

// What a cell holds: a character of one column, the first or second column of a wide
// character, or the blank left at the end of a row where a wide character did not fit.
enum class CellKind : std::uint8_t { kNarrow, kWide, kContinuation, kPadding };

// The zero-width characters (combining marks, joiners) a cell keeps with its character.
inline constexpr int kCellMarks = 2;

struct Cell {
  char32_t ch = U' ';  // in the second column of a wide character, the same as in its first
  Attr attr{};
  CellKind kind = CellKind::kNarrow;
  // The zero-width characters joined to it; the first kCellMarks are kept in `marks`, the rest
  // only counted, so that taking them back one by one ends with the right ones.
  std::uint8_t joined = 0;
  char32_t marks[kCellMarks] = {};
  friend constexpr bool operator==(const Cell&, const Cell&) = default;
};
// Copied by the screenful on every window, resize and render.
static_assert(std::is_trivially_copyable_v<Cell>);
static_assert(sizeof(Cell) <= 16);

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

// The frames a window can be drawn with.
enum class FrameStyle {
  kSingleLine,  // a single-line box
};

// The box characters of the single-line frame, in the order top-left, top, top-right, right,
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
  // Writes text at the cursor in the standard colour, wrapping at the area's right edge; a wide
  // character that would straddle the edge goes whole to the next row.
  void write_text(std::string_view text);
  // The same in a given colour.
  void write_text(std::string_view text, Attr attr);
  // Writes text from screen coordinates (row, column) up to, not including, column `end`,
  // leaving the cursor alone; a wide character that does not fit is left out. Returns the
  // column after the last one written.
  int write_at(int row, int column, std::string_view text, Attr attr, int end);
  // Puts one cell at screen coordinates, leaving the cursor alone.
  void set_cell(int row, int column, Cell cell) { grid_.at(row, column) = cell; }
  // Takes back the character before the cursor, which was `erased`: a zero-width one leaves
  // the cell before the cursor; any other blanks the cells it took and the cursor moves onto
  // the first.
  void erase_back(char32_t erased);

  // How the texts written are split into characters (UTF-8 unless the locale has another).
  Encoding encoding() const noexcept { return encoding_; }
  void set_encoding(Encoding encoding) noexcept { encoding_ = encoding; }
  // Columns a text takes on this screen.
  int text_width(std::string_view text) const noexcept;
  // Whether the terminal should show its cursor.
  bool cursor_visible() const noexcept { return cursor_visible_; }
  // Showing the cursor again also ends rest_hidden_cursor_at().
  void set_cursor_visible(bool visible) noexcept {
    cursor_visible_ = visible;
    if (visible) hidden_rest_.reset();
  }
  // Where the terminal's cursor stands while it is hidden, in screen coordinates (kept on the
  // screen, whatever its size): a terminal that cannot hide it shows it there, so it must be a cell
  // that covers nothing to be read. Until it is set, and once the cursor is shown, it stands at the
  // selected window's cursor.
  void rest_hidden_cursor_at(int row, int column) noexcept;
  // The cursor as the terminal is to place it, in screen coordinates.
  int terminal_cursor_row() const noexcept;
  int terminal_cursor_column() const noexcept;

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
  // Draws a frame of `style` along the usable area's edge and fills the inside with blanks,
  // then shrinks the area by one on every side; nothing when the area is under 3 by 3.
  void frame_window(FrameStyle style);
  // Shrinks the usable area by the given rows and columns; the cursor keeps its place.
  void set_window_margins(int top, int left, int bottom, int right);

 private:
  struct Window {
    Rect bounds;          // the rectangle it covers, frame included
    WindowState state;    // its own usable area, cursor and colours
    int opened_from = 0;  // the window selected when it opened
    std::vector<Cell> under;
  };

  WindowState& current() noexcept { return windows_[selected_].state; }
  void put(char32_t ch, Attr attr);
  // Stores a character of width 1 or 2 at screen coordinates; the other half of a wide
  // character it covers in part becomes a blank.
  void place(int row, int column, char32_t ch, Attr attr, int width);
  // Joins a zero-width character to the cell at screen coordinates (the first column of a
  // wide character when it stands on its second).
  void join(int row, int column, char32_t mark);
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
  Encoding encoding_ = Encoding::kUtf8;
  bool cursor_visible_ = true;
  struct CellPlace {
    int row, column;
  };
  std::optional<CellPlace> hidden_rest_;  // see rest_hidden_cursor_at()
};

// The centred form of a line in a field of `width` columns: trailing blanks dropped (a line of
// blanks keeps one), cut to what fits in `width` columns, half the spare columns before it,
// rounded down.
std::string centre_line(std::string_view line, int width, Encoding encoding = Encoding::kUtf8);

// The cell at (row, column) as a terminal `columns` wide shows it: half of a wide character
// whose other half was overwritten, cut off by the edge, and the blank left where a wide
// character did not fit are all plain blanks in the cell's colour.
Cell displayed_cell(const Grid& grid, int row, int column, int columns);

}  // namespace quorvex
