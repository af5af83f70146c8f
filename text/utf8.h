// The one UTF-8 rule shared by key decoding, line editing and the screen model: a valid
// sequence is one character; any other byte is a character of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvex {

// The replacement shown for a byte that is not part of a valid sequence.
inline constexpr char32_t kReplacement = U'\uFFFD';

// Number of continuation bytes a lead byte announces, or -1 when it cannot start a sequence.
constexpr int utf8_continuations(unsigned char lead) noexcept {
  if (lead < 0x80) return 0;
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

constexpr bool utf8_is_continuation(unsigned char byte) noexcept {
  return (byte & 0xC0) == 0x80;
}

// Length in bytes of the character that starts at text[at] (1 for a byte outside a sequence).
std::size_t utf8_char_length(std::string_view text, std::size_t at) noexcept;

// Decodes the character that starts at text[at]; a byte outside a sequence gives kReplacement.
char32_t utf8_decode(std::string_view text, std::size_t at, std::size_t length) noexcept;

// Appends the UTF-8 form of a code point.
void utf8_append(std::string& out, char32_t code_point);

// Number of characters in text.
std::size_t utf8_count(std::string_view text) noexcept;

}  // namespace quorvex
