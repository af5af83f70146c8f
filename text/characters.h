// How the bytes of a text make characters, in the two encodings a terminal's locale can have:
// UTF-8, or one byte per character. The screen model, the line editor's counts and the menu's
// letters all split texts here, so that a character means the same thing everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/utf8.h"

namespace quorvex {

enum class Encoding : std::uint8_t {
  kUtf8,        // a valid UTF-8 sequence is one character; any other byte is one of its own
  kSingleByte,  // every byte is one character (the C locale and the other 8-bit locales)
};

// A byte that is no Unicode character by itself (a byte outside a valid UTF-8 sequence, or a
// byte of an 8-bit locale above ASCII) is held as a code point of the low surrogate range,
// which no decoded text can hold: U+DC80 to U+DCFF for the bytes 0x80 to 0xFF.
constexpr char32_t byte_character(unsigned char byte) noexcept {
  return char32_t{0xDC00} + byte;
}
constexpr bool is_byte_character(char32_t code) noexcept {
  return code >= 0xDC80 && code <= 0xDCFF;
}
constexpr unsigned char byte_of_character(char32_t code) noexcept {
  return static_cast<unsigned char>(code - 0xDC00);
}

// The character that starts at text[at] (at < text.size()).
CharAt char_at(std::string_view text, std::size_t at, Encoding encoding) noexcept;

// Number of characters in text.
std::size_t count_characters(std::string_view text, Encoding encoding) noexcept;

// Length in bytes of the first `count` characters of text (all of it when it has fewer).
std::size_t first_characters(std::string_view text, std::size_t count, Encoding encoding) noexcept;

}  // namespace quorvex
