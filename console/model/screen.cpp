/*
 * Keeps one grid of cells that all windows draw on and turns text and window calls into changes to
 * it. Text passes from write_text() to put(), which settles wrapping and scrolling and then calls
 * place() for a character with width or join() for a zero-width one; write_at() calls those two
 * directly and leaves the cursor alone. Cursors are relative to a window's area while the grid
 * takes screen coordinates, so the area's top and left are added on the way. A window saves the
 * cells it covers when it opens and writes them back when it closes, so overlapping windows have
 * to close in reverse order.
 */
#include "console/model/screen.h"

#include <algorithm>
#include <string>
#include <utility>

#include "text/width.h"

namespace quorvex {

// Window 0 is created here and close_window() refuses to remove it, so windows_[0] exists for the
// screen's whole life. Edges are inclusive: 24 by 80 gives bounds 0, 0, 23, 79.
Screen::Screen(int rows, int columns) : grid_(rows, columns) {
  Window whole;
  whole.bounds = Rect{0, 0, rows - 1, columns - 1};
  whole.state.area = whole.bounds;
  windows_.push_back(std::move(whole));
}

bool Screen::resize(int rows, int columns) {
  if (open_windows() > 0 || rows < 1 || columns < 1) return false;
  WindowState& whole = windows_[0].state;
  // Unchanged since the latest resize: start again from the screen before the run.
  const bool same_run =
      resize_run_.size() == 2 && resize_run_[1].grid == grid_ && resize_run_[1].state == whole;
  // A run is recognised by content: if grid and state equal the latest result, the first snapshot
  // still holds and cells dropped by a smaller size can return. Anything else starts a new run
  // from the present screen.
  if (!same_run) resize_run_ = {Snapshot{grid_, whole}};
  const Snapshot& from = resize_run_[0];

  // With the cursor on row 20 and a new height of 10, shift is 20 - 9 = 11: old row 11 becomes row
  // 0 and the cursor ends on row 9.
  const int shift = std::max(0, from.state.row - (rows - 1));
  Grid resized(rows, columns);
  const Cell blank{U' ', from.state.colours.standard};
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int source = r + shift;
      resized.at(r, c) =
          source < from.grid.rows() && c < from.grid.columns() ? from.grid.at(source, c) : blank;
    }
    // A wide character cut in half by the new right edge is not drawn half.
    Cell& last = resized.at(r, columns - 1);
    if (last.kind == CellKind::kWide) last = Cell{U' ', last.attr};
  }
  grid_ = std::move(resized);
  windows_[0].bounds = Rect{0, 0, rows - 1, columns - 1};
  whole = from.state;
  whole.area = windows_[0].bounds;
  whole.row -= shift;
  // A column just past the last one (a row filled to its end) stays so on a narrower screen.
  whole.column = std::min(whole.column, columns);
  // The first snapshot stays as the source for the next resize; only the latest result is
  // replaced, since that is what the next call compares with.
  resize_run_.resize(1);
  resize_run_.push_back(Snapshot{grid_, whole});
  return true;
}

int Screen::cursor_screen_row() const noexcept {
  return state().area.top + state().row;
}

// The place is stored as given and clamped only when read, so it stays on the screen after a later
// resize.
void Screen::rest_hidden_cursor_at(int row, int column) noexcept {
  hidden_rest_ = CellPlace{row, column};
}

int Screen::terminal_cursor_row() const noexcept {
  if (cursor_visible_ || !hidden_rest_) return cursor_screen_row();
  // The inner max keeps the upper bound from falling below 0 on a screen without rows, which
  // std::clamp does not allow.
  return std::clamp(hidden_rest_->row, 0, std::max(0, rows() - 1));
}

int Screen::terminal_cursor_column() const noexcept {
  if (cursor_visible_ || !hidden_rest_) return cursor_screen_column();
  return std::clamp(hidden_rest_->column, 0, std::max(0, columns() - 1));
}

// A cursor just after the last column is shown on that column: in an 80-column area at the left
// edge, column 80 gives 79.
int Screen::cursor_screen_column() const noexcept {
  const WindowState& s = state();
  // Kept on the screen: margins can leave a narrow window's area with no columns, and its
  // left edge then stands past the screen's last column.
  return std::clamp(s.area.left + std::min(s.column, s.area.columns() - 1), 0,
                    std::max(0, columns() - 1));
}

// Cells saved under open windows are not touched, so closing a window brings back what it covered
// before the clear.
void Screen::clear() {
  const Cell blank{U' ', state().colours.standard};
  for (int r = 0; r < rows(); ++r) {
    for (int c = 0; c < columns(); ++c) grid_.at(r, c) = blank;
  }
}

void Screen::set_cursor(int row, int column) {
  WindowState& s = current();
  s.row = std::clamp(row, 0, std::max(0, s.area.rows() - 1));
  s.column = std::clamp(column, 0, std::max(0, s.area.columns() - 1));
}

void Screen::carriage_return() {
  current().column = 0;
}

// The column is kept; put() sets it to 0 itself before it wraps through here.
void Screen::line_feed() {
  WindowState& s = current();
  if (s.row + 1 < s.area.rows()) {
    ++s.row;
  } else {
    scroll_up(s.area, s.colours.standard);
  }
}

void Screen::scroll_up(const Rect& area, Attr blank) {
  // Rows are copied from the top down, so each one is read before it is overwritten.
  for (int r = area.top; r < area.bottom; ++r) {
    for (int c = area.left; c <= area.right; ++c) grid_.at(r, c) = grid_.at(r + 1, c);
  }
  for (int c = area.left; c <= area.right; ++c) grid_.at(area.bottom, c) = Cell{U' ', blank};
}

// The caller makes sure that column + width - 1 lies inside the row, as put() and write_at() do.
// Both neighbours are mended before the new cells are stored, because the old kinds tell where the
// other halves are.
void Screen::place(int row, int column, char32_t ch, Attr attr, int width) {
  const int last = column + width - 1;
  // A wide character partly covered loses its other half too, as on a terminal.
  const Cell& first = grid_.at(row, column);
  // Writing at column 5 over the second half of a character at 4 and 5 blanks column 4, in the
  // colour it had.
  if (first.kind == CellKind::kContinuation && column > 0) {
    Cell& lead = grid_.at(row, column - 1);
    lead = Cell{U' ', lead.attr};
  }
  const Cell& end = grid_.at(row, last);
  // Writing up to column 5 over the first half of a character at 5 and 6 blanks column 6.
  if (end.kind == CellKind::kWide && last + 1 < columns()) {
    Cell& second = grid_.at(row, last + 1);
    second = Cell{U' ', second.attr};
  }
  if (width == 2) {
    grid_.at(row, column) = Cell{ch, attr, CellKind::kWide};
    grid_.at(row, column + 1) = Cell{ch, attr, CellKind::kContinuation};
  } else {
    grid_.at(row, column) = Cell{ch, attr};
  }
}

void Screen::join(int row, int column, char32_t mark) {
  if (column > 0 && grid_.at(row, column).kind == CellKind::kContinuation) --column;
  Cell& cell = grid_.at(row, column);
  // The count has eight bits; it stops at 255 rather than wrap to 0 and lose track of the marks
  // stored.
  if (cell.joined == UINT8_MAX) return;
  if (cell.joined < kCellMarks) cell.marks[cell.joined] = mark;
  ++cell.joined;
}

// Wrapping is put off until a character arrives that needs the next row. Until then the column may
// equal the area's width, and every use of it as a cell index has to allow for that.
void Screen::put(char32_t ch, Attr attr) {
  WindowState& s = current();
  const int columns = s.area.columns();
  if (s.area.rows() <= 0 || columns <= 0) return;
  const int width = char_width(ch);
  if (width == 0) {
    // It joins the character before it, which may end the row above; at the very start of the
    // area it stands on a blank of its own.
    if (s.column > 0) {
      join(s.area.top + s.row, s.area.left + std::min(s.column, columns) - 1, ch);
    } else if (s.row > 0) {
      join(s.area.top + s.row - 1, s.area.right, ch);
    } else {
      place(s.area.top, s.area.left, U' ', attr, 1);
      join(s.area.top, s.area.left, ch);
      s.column = 1;
    }
    return;
  }
  if (s.column >= columns) {
    s.column = 0;
    line_feed();
  }
  // In 80 columns with the cursor at 79, a wide character would need 81: column 79 gets the blank
  // and the character goes to columns 0 and 1 of the next row.
  if (s.column + width > columns) {
    // Not drawn half: a blank where it does not fit, and the character whole on the next row
    // (in an area of one column it can never fit, and the blank stands for it).
    place(s.area.top + s.row, s.area.left + s.column, U' ', attr, 1);
    // Set after place(), which stores a narrow cell. The mark lets erase_back() tell this blank
    // from a written space.
    grid_.at(s.area.top + s.row, s.area.left + s.column).kind = CellKind::kPadding;
    s.column = columns;
    if (width > columns) return;
    s.column = 0;
    line_feed();
  }
  place(s.area.top + s.row, s.area.left + s.column, ch, attr, width);
  s.column += width;
}

void Screen::write_text(std::string_view text) {
  write_text(text, state().colours.standard);
}

void Screen::write_text(std::string_view text, Attr attr) {
  for (std::size_t at = 0; at < text.size();) {
    const CharAt c = char_at(text, at, encoding_);
    put(c.code, attr);
    at += c.length;
  }
}

// The row and starting column are used as given; only `end` is limited to the screen.
int Screen::write_at(int row, int column, std::string_view text, Attr attr, int end) {
  end = std::min(end, columns());
  const int start = column;
  for (std::size_t at = 0; at < text.size();) {
    const CharAt c = char_at(text, at, encoding_);
    at += c.length;
    const int width = char_width(c.code);
    if (width == 0) {
      // A mark ahead of the first character written is dropped, since the cell to its left is not
      // part of this text.
      if (column > start) join(row, column - 1, c.code);
      continue;
    }
    // Writing stops at the first character that does not fit, even if a narrower one follows. With
    // end 10 and column 9, a wide character gives 11, and 9 is returned.
    if (column + width > end) break;
    place(row, column, c.code, attr, width);
    column += width;
  }
  return column;
}

int Screen::text_width(std::string_view text) const noexcept {
  return quorvex::text_width(text, encoding_);
}

// Undoes one put(): the width of `erased` decides whether a joined mark or whole cells are taken
// back, and the cell kinds tell how many cells.
void Screen::erase_back(char32_t erased) {
  WindowState& s = current();
  const Rect& a = s.area;
  const int columns = a.columns();
  if (a.rows() <= 0 || columns <= 0) return;
  auto cell = [&](int row, int column) -> Cell& { return grid_.at(a.top + row, a.left + column); };
  if (char_width(erased) == 0) {
    int row = s.row;
    int column = std::min(s.column, columns) - 1;
    if (column < 0) {
      if (row == 0) return;
      --row;
      column = columns - 1;
    }
    if (column > 0 && cell(row, column).kind == CellKind::kContinuation) --column;
    Cell& joined_to = cell(row, column);
    if (joined_to.joined == 0) return;
    --joined_to.joined;
    // Going from three marks to two clears nothing, as the third was only counted; from two to one
    // clears marks[1], so the cell again equals one that never had it.
    if (joined_to.joined < kCellMarks) joined_to.marks[joined_to.joined] = 0;
    return;
  }
  int row = s.row;
  int column = std::min(s.column, columns);
  // At column 0 the character to erase is the last one of the row above; on the first row there is
  // none.
  if (column == 0) {
    if (row == 0) return;
    --row;
    column = columns;
  }
  const Cell blank{U' ', s.colours.standard};
  int at = column - 1;
  const bool wide = at > 0 && cell(row, at).kind == CellKind::kContinuation &&
                    cell(row, at - 1).kind == CellKind::kWide;
  // Blanks the second half and steps `at` back to the first, which the next line blanks.
  if (wide) cell(row, at--) = blank;
  cell(row, at) = blank;
  // A wide character that did not fit at the end of the row above left a blank there, where
  // the next character goes now.
  if (wide && at == 0 && row > 0 && cell(row - 1, columns - 1).kind == CellKind::kPadding) {
    --row;
    at = columns - 1;
    cell(row, at) = blank;
  }
  s.row = row;
  s.column = at;
}

void Screen::select_window(int number) {
  if (number >= 0 && number < static_cast<int>(windows_.size())) selected_ = number;
}

int Screen::open_window(int top, int left, int bottom, int right) {
  if (top > bottom || left > right) return 0;
  // Cut to the screen's size, then shift onto it.
  const int height = std::min(bottom - top + 1, rows());
  const int width = std::min(right - left + 1, columns());
  top = std::clamp(top, 0, rows() - height);
  left = std::clamp(left, 0, columns() - width);
  Window window;
  window.bounds = Rect{top, left, top + height - 1, left + width - 1};
  window.state.area = window.bounds;
  window.state.colours = state().colours;
  window.opened_from = selected_;
  window.under.reserve(static_cast<std::size_t>(height) * width);
  // Saved row by row, the order in which close_window() reads them back. The cells themselves stay
  // on the grid until something is drawn over them.
  for (int r = window.bounds.top; r <= window.bounds.bottom; ++r) {
    for (int c = window.bounds.left; c <= window.bounds.right; ++c) {
      window.under.push_back(grid_.at(r, c));
    }
  }
  windows_.push_back(std::move(window));
  selected_ = static_cast<int>(windows_.size()) - 1;
  return selected_;
}

void Screen::close_window() {
  if (selected_ == 0) return;
  const Window& window = windows_[selected_];
  auto saved = window.under.begin();
  for (int r = window.bounds.top; r <= window.bounds.bottom; ++r) {
    for (int c = window.bounds.left; c <= window.bounds.right; ++c) grid_.at(r, c) = *saved++;
  }
  // Copied before the erase, which ends the life of `window`. Erasing also lowers by one the
  // number of every window opened later.
  int back = window.opened_from;
  windows_.erase(windows_.begin() + selected_);
  if (back >= selected_) back = 0;  // the window it came from closed meanwhile
  selected_ = back;
}

// Cells carry their own attributes, so what is already written keeps its colour.
void Screen::set_colours(const Colours& colours) {
  current().colours = colours;
}

namespace {

// The box characters of a frame style.
const char32_t (&frame_characters(FrameStyle style))[8] {
  switch (style) {
    case FrameStyle::kSingleLine:
      return kFrameSingle;
  }
  return kFrameSingle;
}

}  // namespace

void Screen::frame_window(FrameStyle style) {
  WindowState& s = current();
  const Rect a = s.area;
  if (a.rows() < 3 || a.columns() < 3) return;
  const Attr attr = s.colours.standard;
  const char32_t(&box)[8] = frame_characters(style);
  for (int r = a.top; r <= a.bottom; ++r) {
    for (int c = a.left; c <= a.right; ++c) {
      char32_t ch = U' ';
      const bool top = r == a.top, bottom = r == a.bottom;
      const bool left = c == a.left, right = c == a.right;
      // Corners are tested before edges, because a corner cell also lies on two edges.
      if (top && left)
        ch = box[0];
      else if (top && right)
        ch = box[2];
      else if (bottom && right)
        ch = box[4];
      else if (bottom && left)
        ch = box[6];
      else if (top)
        ch = box[1];
      else if (bottom)
        ch = box[5];
      else if (right)
        ch = box[3];
      else if (left)
        ch = box[7];
      grid_.at(r, c) = Cell{ch, attr};
    }
  }
  // The smallest area framed, 3 by 3, leaves a single cell inside.
  s.area = Rect{a.top + 1, a.left + 1, a.bottom - 1, a.right - 1};
  s.row = 0;
  s.column = 0;
}

// Margins add up over calls and may leave no rows or columns; put() and erase_back() then do
// nothing.
void Screen::set_window_margins(int top, int left, int bottom, int right) {
  WindowState& s = current();
  s.area.top += top;
  s.area.left += left;
  s.area.bottom -= bottom;
  s.area.right -= right;
}

std::string centre_line(std::string_view line, int width, Encoding encoding) {
  if (width <= 0) return {};
  std::size_t end = line.find_last_not_of(' ');
  if (end == std::string_view::npos) return std::string(static_cast<std::size_t>(width), ' ');
  line = line.substr(0, end + 1);
  line = line.substr(0, fit_width(line, width, encoding));
  // For "abc" in a width of 10, spare is 7: three blanks go before and four after, so the result
  // fills the whole width.
  const int spare = width - text_width(line, encoding);
  std::string out(spare / 2, ' ');
  out += line;
  out.append(spare - spare / 2, ' ');
  return out;
}

// `columns` may be less than the grid's width, so a wide character whose second half lies past it
// counts as cut.
Cell displayed_cell(const Grid& grid, int row, int column, int columns) {
  const Cell& cell = grid.at(row, column);
  switch (cell.kind) {
    case CellKind::kNarrow:
      return cell;
    case CellKind::kWide:
      if (column + 1 < columns && grid.at(row, column + 1).kind == CellKind::kContinuation) {
        return cell;
      }
      break;
    case CellKind::kContinuation:
      if (column > 0 && grid.at(row, column - 1).kind == CellKind::kWide) return cell;
      break;
    case CellKind::kPadding:
      break;
  }
  // The replacement drops the character's joined marks along with it.
  return Cell{U' ', cell.attr};
}

}  // namespace quorvex
