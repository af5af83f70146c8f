// The keyed block scrambler. Pure computation on byte strings: no I/O, no state between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvex {

// The pad constant: the pad word's starting value and the mask of every pad step. It is part of
// the file format (documented in the README): data scrambled under one value unscrambles only
// under the same value, so it must never change.
inline constexpr std::uint16_t kPadConstant = 0x6D2B;

// Scrambles `data` in place with `key`. A key of fewer than two bytes leaves the data unchanged.
void crypt_in_place(std::span<char> data, std::string_view key) noexcept;

// Returns the scrambled copy of `data`: empty for absent or empty data, an unchanged copy for an
// absent key or one of fewer than two bytes. Applying it twice with the same key gives the data.
std::string CRYPT(std::optional<std::string_view> data, std::optional<std::string_view> key);

}  // namespace quorvex
