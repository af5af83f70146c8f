// Reading the screen model back as text, for golden-screen comparisons.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/model/screen.h"
#include "text/utf8.h"

namespace quorvex::testing {

// The characters of one row as a terminal shows them (a wide character once, for its two
// columns; a byte character as "?"), trailing blanks dropped.
inline std::string row_text(const Screen& screen, int row) {
  std::string text;
  for (int c = 0; c < screen.columns(); ++c) {
    const Cell cell = displayed_cell(screen.grid(), row, c, screen.columns());
    if (cell.kind == CellKind::kContinuation) continue;
    utf8_append(text, is_byte_character(cell.ch) ? U'?' : cell.ch);
    for (int m = 0; m < std::min<int>(cell.joined, kCellMarks); ++m) {
      utf8_append(text, cell.marks[m]);
    }
  }
  const auto end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

// Every row of the screen.
inline std::vector<std::string> screen_rows(const Screen& screen) {
  std::vector<std::string> rows;
  for (int r = 0; r < screen.rows(); ++r) rows.push_back(row_text(screen, r));
  return rows;
}

// Rows first to last as a picture: each row after a line break, trailing blanks dropped, and a
// line break at the end, so that it compares with a raw string literal that holds the rows on
// lines of their own between R"( and )".
inline std::string picture(const Screen& screen, int first, int last) {
  std::string text;
  // Appended piece by piece: g++ 12 at -O3 warns wrongly (-Wrestrict) of "\n" + a temporary.
  for (int r = first; r <= last; ++r) {
    text += '\n';
    text += row_text(screen, r);
  }
  text += '\n';
  return text;
}

// The number of rows a picture holds.
inline int picture_height(std::string_view picture) {
  return static_cast<int>(std::count(picture.begin(), picture.end(), '\n')) - 1;
}

// The colours of rows first to last in the shape of their picture: a cell in a colour of the
// legend shows its letter, a cell in the terminal's own colours a blank, any other cell "?".
inline std::string colour_map(const Screen& screen, int first, int last,
                              std::initializer_list<std::pair<char, Attr>> legend) {
  std::string text;
  for (int r = first; r <= last; ++r) {
    std::string row;
    for (int c = 0; c < screen.columns(); ++c) {
      const Attr attr = screen.grid().at(r, c).attr;
      char letter = attr.terminal_default ? ' ' : '?';
      for (const auto& [name, colour] : legend) {
        if (attr == colour) letter = name;
      }
      row += letter;
    }
    const auto end = row.find_last_not_of(' ');
    row.resize(end == std::string::npos ? 0 : end + 1);
    text += "\n" + row;
  }
  return text + "\n";
}

}  // namespace quorvex::testing
