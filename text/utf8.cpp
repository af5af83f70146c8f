#include "text/utf8.h"

namespace quorvex {

std::size_t utf8_char_length(std::string_view text, std::size_t at) noexcept {
  const int more = utf8_continuations(static_cast<unsigned char>(text[at]));
  if (more <= 0) return 1;
  if (at + static_cast<std::size_t>(more) >= text.size()) return 1;
  for (int i = 1; i <= more; ++i) {
    if (!utf8_is_continuation(static_cast<unsigned char>(text[at + i]))) return 1;
  }
  return static_cast<std::size_t>(more) + 1;
}

char32_t utf8_decode(std::string_view text, std::size_t at, std::size_t length) noexcept {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (length == 1) return lead < 0x80 ? char32_t{lead} : kReplacement;
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return code;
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
