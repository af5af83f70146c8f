// The escape sequences this file sends are the terminal's terminfo strings listed at the top of
// console/terminal/terminfo.cpp.
#include "console/model/render.h"

#include "text/controls.h"
#include "text/utf8.h"
#include "text/width.h"

namespace quorvex {

std::string attr_sequence(Attr attr, const TermCaps& caps) {
  std::string out = caps.reset;
  if (attr.terminal_default) return out;
  if (caps.use_colour && caps.foreground && caps.background) {
    int fg = dos_to_ansi(attr.foreground());
    if (attr.bright()) {
      if (caps.colours >= 16) {
        fg += 8;
      } else {
        out += caps.bold;
      }
    }
    out += caps.foreground(fg);
    out += caps.background(dos_to_ansi(attr.background()));
  } else {
    if (attr.background() != 0) {
      out += !caps.reverse.empty()    ? caps.reverse
             : !caps.standout.empty() ? caps.standout
                                      : caps.underline;
    }
    if (attr.bright()) out += caps.bold;
  }
  return out;
}

Renderer::Renderer(TermCaps caps, int rows, int columns)
    : caps_(std::move(caps)), shown_(rows, columns) {}

std::string Renderer::clear() {
  std::string out = caps_.utf8 ? std::string() : caps_.acs_enable;
  out += caps_.reset + caps_.clear;
  shown_ = Grid(shown_.rows(), shown_.columns());
  valid_ = true;
  row_ = 0;
  column_ = 0;
  attr_ = Attr{};
  return out;
}

std::string Renderer::adopt() {
  adopted_ = true;
  forget_drawn();
  valid_ = true;
  // The line-drawing set made available, as clear() does; it changes no cell.
  return caps_.utf8 ? std::string() : caps_.acs_enable;
}

void Renderer::forget_drawn() {
  shown_ = Grid(shown_.rows(), shown_.columns());
  row_ = column_ = -1;
  attr_.reset();
}

std::string Renderer::erase_drawn() {
  std::string out;
  // Blanks are drawn in the terminal's own attribute, so that is the one left in force.
  draw_cells(out, Grid(shown_.rows(), shown_.columns()));
  return out;
}

namespace {

// The VT100 line-drawing letter of a box character, and its plain ASCII stand-in.
struct BoxCharacter {
  char32_t ch;
  char vt100;
  char ascii;
};
constexpr BoxCharacter kBoxCharacters[] = {
    {U'┌', 'l', '+'}, {U'┐', 'k', '+'}, {U'└', 'm', '+'},
    {U'┘', 'j', '+'}, {U'─', 'q', '-'}, {U'│', 'x', '|'},
};

}  // namespace

void Renderer::encode(std::string& out, const Cell& cell) const {
  const char32_t ch = cell.ch;
  if (ch < 0x80) {
    out += is_control(ch) ? '?' : static_cast<char>(ch);
  } else if (is_byte_character(ch)) {
    // A byte of the locale's own: sent as it is where the locale shows it.
    const unsigned char byte = byte_of_character(ch);
    out += !caps_.utf8 && caps_.high_bytes.test(byte - 0x80U) ? static_cast<char>(byte) : '?';
    return;
  } else if (!is_printable(ch)) {
    // The C1 controls (U+0080 to U+009F) act as escape sequences on some terminals, so a
    // message or a typed name holding one must not reach the terminal as it stands.
    out += '?';
    return;
  } else if (caps_.utf8) {
    utf8_append(out, ch);
  } else {
    for (const BoxCharacter& box : kBoxCharacters) {
      if (box.ch != ch) continue;
      // A line-drawing character that is a byte past ASCII (a PC code page's box character) is
      // one the locale does not have; the ASCII stand-in is drawn instead.
      for (std::size_t i = 0; !caps_.acs_on.empty() && i + 1 < caps_.acs_pairs.size(); i += 2) {
        const auto drawn = static_cast<unsigned char>(caps_.acs_pairs[i + 1]);
        if (caps_.acs_pairs[i] == box.vt100 && drawn >= 0x20 && drawn < 0x7F) {
          out += caps_.acs_on;
          out += caps_.acs_pairs[i + 1];
          out += caps_.acs_off;
          return;
        }
      }
      out += box.ascii;
      return;
    }
    // A character the locale cannot show: one "?" for each column it takes.
    out.append(cell.kind == CellKind::kWide ? 2 : 1, '?');
    return;
  }
  if (!caps_.utf8) return;
  for (int i = 0; i < std::min<int>(cell.joined, kCellMarks); ++i) utf8_append(out, cell.marks[i]);
}

void Renderer::put_cell(std::string& out, const Cell& cell) {
  if (!attr_ || *attr_ != cell.attr) {
    out += attr_sequence(cell.attr, caps_);
    attr_ = cell.attr;
  }
  encode(out, cell);
}

void Renderer::move_to(std::string& out, int row, int column) {
  if (row != row_ || column != column_) out += caps_.move(row, column);
  row_ = row;
  column_ = column;
}

bool Renderer::put_corner(std::string& out, const std::vector<Cell>& row_cells, int row,
                          int column) {
  const bool can_insert =
      (!caps_.insert_on.empty() && !caps_.insert_off.empty()) || caps_.insert_blanks;
  if (!can_insert || column == 0) return false;
  // The character before it, and the columns it takes.
  int before = column - 1;
  if (before > 0 && row_cells[before].kind == CellKind::kContinuation) --before;
  const Cell& last = row_cells[column];
  const Cell& previous = row_cells[before];
  move_to(out, row, before);
  put_cell(out, last);
  column_ = -1;
  move_to(out, row, before);
  if (!caps_.insert_on.empty() && !caps_.insert_off.empty()) {
    out += caps_.insert_on;
    put_cell(out, previous);
    out += caps_.insert_off;
  } else {
    out += caps_.insert_blanks(column - before);
    put_cell(out, previous);
  }
  for (int c = before; c < static_cast<int>(row_cells.size()); ++c)
    shown_.at(row, c) = row_cells[c];
  column_ = column;
  return true;
}

std::string Renderer::update(const Grid& want, int row, int column, bool cursor_visible) {
  std::string out;
  if (!valid_) out += clear();
  draw_cells(out, want);
  // Hidden while the cells are drawn, then as asked.
  if (!out.empty() && !caps_.hide_cursor.empty() && cursor_shown_ != false) {
    out.insert(0, caps_.hide_cursor);
    cursor_shown_ = false;
  }
  move_to(out, row, column);
  if (cursor_visible && cursor_shown_ != true && !caps_.show_cursor.empty()) {
    out += caps_.show_cursor;
    cursor_shown_ = true;
  } else if (!cursor_visible && cursor_shown_ != false && !caps_.hide_cursor.empty()) {
    out += caps_.hide_cursor;
    cursor_shown_ = false;
  }
  return out;
}

void Renderer::draw_cells(std::string& out, const Grid& want) {
  const int rows = std::min(want.rows(), shown_.rows());
  const int columns = std::min(want.columns(), shown_.columns());
  std::vector<Cell> cells(static_cast<std::size_t>(columns));
  std::vector<bool> dirty(static_cast<std::size_t>(columns));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      cells[c] = displayed_cell(want, r, c, columns);
      dirty[c] = cells[c] != shown_.at(r, c);
    }
    // A wide character is drawn whole, and drawing over half of one wipes the other half on the
    // terminal: both columns of every wide character touched, shown or wanted, are drawn again.
    for (bool spread = true; spread;) {
      spread = false;
      for (int c = 0; c < columns; ++c) {
        if (!dirty[c]) continue;
        for (const Cell* cell : {&cells[c], &shown_.at(r, c)}) {
          const int other = cell->kind == CellKind::kWide           ? c + 1
                            : cell->kind == CellKind::kContinuation ? c - 1
                                                                    : -1;
          if (other >= 0 && other < columns && !dirty[other]) {
            dirty[other] = true;
            spread = true;
          }
        }
      }
    }
    for (int c = 0; c < columns; ++c) {
      if (!dirty[c]) continue;
      const Cell& cell = cells[c];
      if (cell.kind == CellKind::kContinuation) {
        shown_.at(r, c) = cell;  // drawn with the column before it
        continue;
      }
      const int width = cell.kind == CellKind::kWide ? 2 : 1;
      if (caps_.avoid_last_cell && r == rows - 1 && c + width == columns) {
        put_corner(out, cells, r, c);
        continue;
      }
      move_to(out, r, c);
      put_cell(out, cell);
      shown_.at(r, c) = cell;
      column_ = c + width;
      if (column_ >= columns) row_ = column_ = -1;  // past the margin the position is unsure
    }
  }
}

}  // namespace quorvex
