// The locale's character encoding: texts, typed keys and what the terminal can show are all in
// it. UTF-8, or one byte per character in any other locale (C and POSIX among them).
#pragma once

#include <bitset>

#include "text/characters.h"

namespace quorvex {

struct LocaleText {
  Encoding encoding = Encoding::kUtf8;
  // In a locale of one byte per character: the bytes 0x80 to 0xFF (bit 0 for 0x80) that are
  // printable characters of it; any other is shown as "?".
  std::bitset<128> high_bytes;
};

// Takes the character type from the environment (LC_ALL, LC_CTYPE, LANG) and describes it.
LocaleText locale_text();

}  // namespace quorvex
