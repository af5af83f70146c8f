#include "text/utf8.h"

namespace quorvex {

Utf8Char utf8_next(std::string_view text, std::size_t at) noexcept {
  const auto lead = static_cast<unsigned char>(text[at]);
  const int length = utf8_sequence_length(lead);
  if (length == 1) return Utf8Char{lead, 1, true};
  const Utf8Char invalid{kReplacement, 1, false};
  if (length == 0 || text.size() - at < static_cast<std::size_t>(length)) return invalid;
  if (!utf8_valid_second(lead, static_cast<unsigned char>(text[at + 1]))) return invalid;
  char32_t code = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (!utf8_is_continuation(byte)) return invalid;
    code = (code << 6) | (byte & 0x3F);
  }
  return Utf8Char{code, static_cast<std::size_t>(length), true};
}

std::size_t utf8_char_length(std::string_view text, std::size_t at) noexcept {
  return utf8_next(text, at).length;
}

char32_t utf8_decode(std::string_view text, std::size_t at, std::size_t length) noexcept {
  const Utf8Char c = utf8_next(text, at);
  return c.length == length ? c.code : kReplacement;
}

void utf8_append(std::string& out, char32_t code_point) {
  const char32_t cp = code_point;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t utf8_count(std::string_view text) noexcept {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += utf8_char_length(text, at)) ++count;
  return count;
}

}  // namespace quorvex
