#include "text/case_fold.h"

#include <utf8proc.h>

#include <array>

namespace quorvex {
namespace {

using Folded = std::array<utf8proc_int32_t, 4>;

// The full case folding of a code point; its length, 0 when it cannot be had.
utf8proc_ssize_t full_fold(utf8proc_int32_t code, Folded& out) noexcept {
  int boundary = 0;
  return utf8proc_decompose_char(code, out.data(), static_cast<utf8proc_ssize_t>(out.size()),
                                 UTF8PROC_CASEFOLD, &boundary);
}

}  // namespace

char32_t fold_case(char32_t code) noexcept {
  if (code > 0x10FFFF || is_byte_character(code)) return code;
  const auto cp = static_cast<utf8proc_int32_t>(code);
  Folded folded{};
  const utf8proc_ssize_t length = full_fold(cp, folded);
  if (length == 1) return static_cast<char32_t>(folded[0]);
  if (length <= 0 || length > static_cast<utf8proc_ssize_t>(folded.size())) return code;
  // A folding to several code points ("ẞ" to "ss") has a simple form only where one code point
  // folds to the same: then it is the lower case ("ß"). "İ" keeps itself, as "i" folds to "i".
  const utf8proc_int32_t lower = utf8proc_tolower(cp);
  if (lower == cp) return code;
  Folded lower_folded{};
  return full_fold(lower, lower_folded) == length && lower_folded == folded
             ? static_cast<char32_t>(lower)
             : code;
}

bool begins_with_letter(std::string_view text, std::string_view typed, Encoding encoding) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (text.empty() || typed.empty()) return false;
  const char32_t first = char_at(text, 0, encoding).code;
  const CharAt letter = char_at(typed, 0, encoding);
  if (letter.length != typed.size()) return false;
  return first == letter.code || fold_case(first) == fold_case(letter.code);
}

}  // namespace quorvex
