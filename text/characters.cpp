/*
 * Splits text into characters by encoding; a byte that forms none becomes a byte character of
 * length 1.
 */
#include "text/characters.h"

namespace quorvex {

CharAt char_at(std::string_view text, std::size_t at, Encoding encoding) noexcept {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return CharAt{lead, 1, true};
  if (encoding == Encoding::kSingleByte) return CharAt{byte_character(lead), 1, false};
  const CharAt c = utf8_next(text, at);
  // The decoder's code for an invalid byte is the same for all; this one keeps the byte: 0xFF
  // gives U+DCFF.
  if (!c.valid) return CharAt{byte_character(lead), 1, false};
  return c;
}

std::size_t count_characters(std::string_view text, Encoding encoding) noexcept {
  if (encoding == Encoding::kSingleByte) return text.size();
  return utf8_count(text);
}

std::size_t first_characters(std::string_view text, std::size_t count, Encoding encoding) noexcept {
  std::size_t at = 0;
  for (std::size_t n = 0; at < text.size() && n < count; ++n)
    at += char_at(text, at, encoding).length;
  return at;
}

}  // namespace quorvex
