/*
 * Wraps utf8proc so that a walk over text always moves forward: decoding yields a length of at
 * least 1 even for a bad byte, and length and count both rest on it.
 */
#include "text/utf8.h"

#include <utf8proc.h>

#include <algorithm>

namespace quorvex {

CharAt utf8_next(std::string_view text, std::size_t at) noexcept {
  utf8proc_int32_t code = 0;
  const auto available = static_cast<utf8proc_ssize_t>(std::min<std::size_t>(text.size() - at, 4));
  const utf8proc_ssize_t length = utf8proc_iterate(
      reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at), available, &code);
  // An error comes back negative; consuming a single byte lets decoding resume at the next one, so
  // "\xC3" before "A" does not swallow the "A".
  if (length < 1) return CharAt{kReplacement, 1, false};
  return CharAt{static_cast<char32_t>(code), static_cast<std::size_t>(length), true};
}

std::size_t utf8_char_length(std::string_view text, std::size_t at) noexcept {
  return utf8_next(text, at).length;
}

void utf8_append(std::string& out, char32_t code_point) {
  utf8proc_uint8_t bytes[4];
  const utf8proc_ssize_t length =
      utf8proc_encode_char(static_cast<utf8proc_int32_t>(code_point), bytes);
  // The length is 0 for a code point past U+10FFFF, so nothing is appended.
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

std::size_t utf8_count(std::string_view text) noexcept {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += utf8_char_length(text, at)) ++count;
  return count;
}

}  // namespace quorvex
