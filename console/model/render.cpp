// The escape sequences this file sends are the terminal's terminfo strings listed at the top of
// console/terminal/terminfo.cpp.
#include "console/model/render.h"

#include "text/utf8.h"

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
    if (attr.background() != 0) out += caps.reverse;
    if (attr.bright()) out += caps.bold;
  }
  return out;
}

Renderer::Renderer(TermCaps caps, int rows, int columns)
    : caps_(std::move(caps)), shown_(rows, columns) {}

std::string Renderer::clear() {
  std::string out = caps_.reset + caps_.clear;
  shown_ = Grid(shown_.rows(), shown_.columns());
  valid_ = true;
  row_ = 0;
  column_ = 0;
  attr_ = Attr{};
  return out;
}

void Renderer::encode(std::string& out, char32_t ch) const {
  if (ch < 0x80) {
    out += ch < 0x20 || ch == 0x7F ? '?' : static_cast<char>(ch);
    return;
  }
  // The C1 controls (U+0080 to U+009F) act as escape sequences on some terminals, so a message
  // or a typed name holding one must not reach the terminal as it stands.
  if (ch <= 0x9F) {
    out += '?';
    return;
  }
  if (caps_.utf8) {
    utf8_append(out, ch);
    return;
  }
  char vt100 = 0, fallback = '?';
  switch (ch) {
    case U'┌':
      vt100 = 'l';
      fallback = '+';
      break;
    case U'┐':
      vt100 = 'k';
      fallback = '+';
      break;
    case U'└':
      vt100 = 'm';
      fallback = '+';
      break;
    case U'┘':
      vt100 = 'j';
      fallback = '+';
      break;
    case U'─':
      vt100 = 'q';
      fallback = '-';
      break;
    case U'│':
      vt100 = 'x';
      fallback = '|';
      break;
    default:
      break;
  }
  if (vt100 != 0 && !caps_.acs_on.empty()) {
    for (std::size_t i = 0; i + 1 < caps_.acs_pairs.size(); i += 2) {
      if (caps_.acs_pairs[i] == vt100) {
        out += caps_.acs_on;
        out += caps_.acs_pairs[i + 1];
        out += caps_.acs_off;
        return;
      }
    }
  }
  out += fallback;
}

void Renderer::put_cell(std::string& out, const Cell& cell) {
  if (!attr_ || *attr_ != cell.attr) {
    out += attr_sequence(cell.attr, caps_);
    attr_ = cell.attr;
  }
  encode(out, cell.ch);
}

std::string Renderer::update(const Grid& want, int row, int column) {
  std::string out;
  if (!valid_) out += clear();
  const int rows = std::min(want.rows(), shown_.rows());
  const int columns = std::min(want.columns(), shown_.columns());
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const Cell& cell = want.at(r, c);
      if (cell == shown_.at(r, c)) continue;
      if (caps_.avoid_last_cell && r == rows - 1 && c == columns - 1) continue;
      if (r != row_ || c != column_) out += caps_.move(r, c);
      put_cell(out, cell);
      shown_.at(r, c) = cell;
      row_ = r;
      column_ = c + 1;
      if (column_ >= columns) row_ = column_ = -1;  // past the margin the position is unsure
    }
  }
  if (row != row_ || column != column_) {
    out += caps_.move(row, column);
    row_ = row;
    column_ = column;
  }
  return out;
}

}  // namespace quorvex
