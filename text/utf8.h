// The one UTF-8 rule shared by key decoding, line editing and the screen model: a valid
// sequence is one character; any other byte is a character of its own. Valid means the
// shortest form of a code point up to U+10FFFF that is not a surrogate: overlong forms,
// surrogates, values past U+10FFFF and stray continuation bytes are invalid, byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvex {

// What a byte outside a valid sequence shows as, in the model and on every terminal.
inline constexpr char32_t kReplacement = U'?';

// Number of bytes of the sequence a lead byte starts (1 for ASCII), or 0 when the byte cannot
// start one: a continuation byte, C0 and C1 (always overlong), F5 to FF (past U+10FFFF).
constexpr int utf8_sequence_length(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

constexpr bool utf8_is_continuation(unsigned char byte) noexcept {
  return (byte & 0xC0) == 0x80;
}

// True when `byte` may follow `lead` as the second byte of a sequence. The range narrows after
// E0 (overlong below U+0800), ED (surrogates), F0 (overlong below U+10000) and F4 (past
// U+10FFFF); the third and fourth bytes are any continuation byte.
constexpr bool utf8_valid_second(unsigned char lead, unsigned char byte) noexcept {
  switch (lead) {
    case 0xE0:
      return byte >= 0xA0 && byte <= 0xBF;
    case 0xED:
      return byte >= 0x80 && byte <= 0x9F;
    case 0xF0:
      return byte >= 0x90 && byte <= 0xBF;
    case 0xF4:
      return byte >= 0x80 && byte <= 0x8F;
    default:
      return utf8_is_continuation(byte);
  }
}

// One character of a text: its code point, its length in bytes, and whether it is a valid
// sequence. In UTF-8 an invalid byte is a character of length 1; utf8_next gives it the code
// point kReplacement, char_at (text/characters.h) a byte character.
struct CharAt {
  char32_t code = 0;
  std::size_t length = 1;
  bool valid = true;
};

// Decodes the character that starts at text[at] (at < text.size()).
CharAt utf8_next(std::string_view text, std::size_t at) noexcept;

// Length in bytes of the character that starts at text[at] (1 for a byte outside a sequence).
std::size_t utf8_char_length(std::string_view text, std::size_t at) noexcept;

// Appends the UTF-8 form of a code point (nothing for one past U+10FFFF).
void utf8_append(std::string& out, char32_t code_point);

// Number of characters in text.
std::size_t utf8_count(std::string_view text) noexcept;

}  // namespace quorvex
