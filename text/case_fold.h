// Letter case, as the menu compares a typed letter with the first letter of a choice.
#pragma once

#include <string_view>

#include "text/characters.h"

namespace quorvex {

// The character's simple case folding (one code point to one code point, from utf8proc's
// tables): "É" and "é" fold alike, "ẞ" to "ß", the Kelvin sign to "k"; byte characters and
// characters without a case stay as they are.
char32_t fold_case(char32_t code) noexcept;

// True when `text`, its leading spaces and Tabs removed, begins with the character `typed`
// (the bytes of one character), letter case ignored.
bool begins_with_letter(std::string_view text, std::string_view typed, Encoding encoding) noexcept;

}  // namespace quorvex
