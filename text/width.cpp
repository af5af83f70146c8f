/*
 * Adds up columns character by character; text_width and fit_width both step with char_at and
 * char_width, so measuring and cutting agree.
 */
#include "text/width.h"

#include <utf8proc.h>

#include "text/controls.h"

namespace quorvex {

bool is_printable(char32_t code) noexcept {
  if (is_control(code) || code > 0x10FFFF) return false;
  if (code < 0x7F) return true;
  // Line and paragraph separators end a line on some terminals.
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(code));
  return category != UTF8PROC_CATEGORY_ZL && category != UTF8PROC_CATEGORY_ZP &&
         category != UTF8PROC_CATEGORY_CS;
}

int char_width(char32_t code) noexcept {
  if (code >= 0x20 && code < 0x7F) return 1;
  // This precedes the table lookup, which can give 0 for such codes although the "?" drawn for
  // them fills a column.
  if (!is_printable(code)) return 1;  // shown as one "?"
  const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(code));
  return width < 0 ? 1 : width > 2 ? 2 : width;
}

int text_width(std::string_view text, Encoding encoding) noexcept {
  int columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    const CharAt c = char_at(text, at, encoding);
    columns += char_width(c.code);
    at += c.length;
  }
  return columns;
}

std::size_t fit_width(std::string_view text, int columns, Encoding encoding) noexcept {
  int used = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const CharAt c = char_at(text, at, encoding);
    const int width = char_width(c.code);
    // A zero-width character passes even when used equals columns, so combining marks stay with
    // their base. With 3 columns and two wide characters, the second would make 4, so the cut
    // falls before it.
    if (used + width > columns) break;
    used += width;
    at += c.length;
  }
  return at;
}

}  // namespace quorvex
