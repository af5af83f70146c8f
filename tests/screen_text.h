// Reading the screen model back as text, for golden-screen comparisons.
#pragma once

#include <string>
#include <vector>

#include "console/model/screen.h"
#include "text/utf8.h"

namespace quorvex::testing {

// The characters of one row, trailing blanks dropped.
inline std::string row_text(const Screen& screen, int row) {
  std::string text;
  for (int c = 0; c < screen.columns(); ++c) utf8_append(text, screen.grid().at(row, c).ch);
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

}  // namespace quorvex::testing
