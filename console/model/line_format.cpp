/*
 * Each number is padded on its own before joining, so columns line up across lines.
 */
#include "console/model/line_format.h"

#include <cstdio>

namespace quorvex {

std::string format_number(long long value) {
  // Both widths leave room for a minus sign: -999999999 fills 10 positions exactly.
  const bool wide = value > 999'999'999LL || value < -999'999'999LL;
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%*lld", wide ? 20 : 10, value);
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string format_values(std::initializer_list<LineValue> values) {
  std::string line;
  bool first = true;
  for (const LineValue& value : values) {
    // Tested by position, so an empty text still gets its blank.
    if (!first) line += ' ';
    first = false;
    if (const auto* text = std::get_if<std::string_view>(&value)) {
      line += *text;
    } else {
      line += format_number(std::get<long long>(value));
    }
  }
  return line;
}

}  // namespace quorvex
