#include "cipher/crypt.h"

#include <bit>

namespace quorvex {
namespace {

// One pad step for count r: rotate right by r, swap the bytes, invert the low byte, rotate left
// by one, XOR the constant, then rotate the low byte alone left by one. The swap is a rotation
// by 8, so the first four operations fuse into one left rotation by 9 - r and one XOR with the
// inverted low byte moved up a place (0x01FE).
constexpr std::uint16_t pad_step(std::uint16_t pad, unsigned r) noexcept {
  constexpr std::uint16_t kMask = kPadConstant ^ 0x01FE;
  pad = std::rotl(pad, static_cast<int>((9 - r) & 15)) ^ kMask;
  const auto low = std::rotl(static_cast<std::uint8_t>(pad), 1);
  return static_cast<std::uint16_t>((pad & 0xFF00) | low);
}

}  // namespace

void crypt_in_place(std::span<char> data, std::string_view key) noexcept {
  const std::size_t length = key.size();
  if (length < 2) return;

  const auto key0 = static_cast<unsigned char>(key[0]);
  const auto key1 = static_cast<unsigned char>(key[1]);
  // The first two key bytes as a little-endian word, XOR the key length as a 16-bit number.
  auto driver = static_cast<std::uint16_t>((key0 | key1 << 8) ^ (length & 0xFFFF));
  std::uint16_t pad = kPadConstant;
  std::size_t position = 0;

  for (char& byte : data) {
    const auto k = static_cast<unsigned char>(key[position]);
    if (++position == length) position = 0;

    // driver ^ (driver >> 8) keeps the high byte and turns the low byte into the fold; that word
    // is rotated right by the fold, mixed with the pad and moved on by 16.
    const auto folded = static_cast<std::uint16_t>(driver ^ (driver >> 8));
    const int fold = folded & 0x0F;
    driver = static_cast<std::uint16_t>((std::rotr(folded, fold) ^ pad) + 16);

    // Bits 1 to 4 of the driver choose the step count s, an odd number from 1 to 31; the pad
    // takes the steps r = s, s - 2, ..., 1. (A fall-through switch with constant counts measured
    // slower than this loop.)
    for (unsigned r = (driver & 0x1Eu) + 1;; r -= 2) {
      pad = pad_step(pad, r);
      if (r == 1) break;
    }

    byte = static_cast<char>(static_cast<unsigned char>(byte) ^ k ^ (pad & 0xFF));
  }
}

std::string CRYPT(std::optional<std::string_view> data, std::optional<std::string_view> key) {
  if (!data || data->empty()) return {};
  std::string result(*data);
  if (key) crypt_in_place(result, *key);
  return result;
}

}  // namespace quorvex
