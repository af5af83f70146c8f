// Keys and bytes written out for a person: for tools and test messages.
#pragma once

#include <string>

#include "console/model/keys.h"

namespace quorvex {

// A name for a key as a person would say it ("Up", "F5", "character U+00E9").
std::string key_name(const Key& key);

enum class HexCase { kUpper, kLower };
// `value` in hexadecimal digits, zero-padded to at least `digits`.
std::string hex_digits(unsigned value, int digits, HexCase letters = HexCase::kUpper);

}  // namespace quorvex
