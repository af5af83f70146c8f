/*
 * Both functions step over runs of separators, so empty parts are neither counted nor returned,
 * and k may run from 1 to part_count.
 */
#include "text/parts.h"

#include <algorithm>

namespace quorvex {

int part_count(std::string_view text, char separator) noexcept {
  int count = 0;
  bool in_part = false;
  for (char c : text) {
    if (c == separator) {
      in_part = false;
    } else if (!in_part) {
      in_part = true;
      ++count;
    }
  }
  return count;
}

std::string_view part(std::string_view text, char separator, int k) noexcept {
  std::size_t at = 0;
  for (int n = 1; at < text.size(); ++n) {
    at = text.find_first_not_of(separator, at);
    if (at == std::string_view::npos) break;
    // The last part has no separator after it, so npos becomes the text's size; in "a;;b" part 2
    // spans 3 to 4.
    const std::size_t end = std::min(text.find(separator, at), text.size());
    if (n == k) return text.substr(at, end - at);
    at = end;
  }
  return {};
}

}  // namespace quorvex
