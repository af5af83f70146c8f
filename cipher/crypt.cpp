#include "cipher/crypt.h"

#include <array>
#include <bit>
#include <cstddef>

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

// The whole run of steps r = s, s - 2, ..., 1 that one data byte applies to the pad.
constexpr std::uint16_t pad_run(std::uint16_t pad, unsigned s) noexcept {
  for (unsigned r = s;; r -= 2) {
    pad = pad_step(pad, r);
    if (r == 1) return pad;
  }
}

// Why two lookups equal the run: a step is a rotation (linear over GF(2)^16), an XOR with a
// constant, and a rotation of the low byte alone (linear again), so it is affine: step(a ^ b) =
// step(a) ^ step(b) ^ step(0). A composition of affine maps is affine, so for each s
//   run(pad) = run(low byte) ^ run(high byte << 8) ^ run(0).
// The low table holds run(low byte), which carries the constant run(0); the high table holds
// run(high byte << 8) ^ run(0). Both are computed with pad_run, so pad_step stays the one
// definition of a step.
//
// Each table has 16 rows of 256 entries, one row per step count. The row is chosen by bits 1 to 4
// of the driver before its + 16: adding 16 to a word flips its bit 4 and carries only upwards, so
// row v (v = those bits, 0 to 30 in steps of 2) belongs to s = (v ^ 16) + 1. Indexing that way
// takes the addition off the pad's path from one byte to the next (measured about 10% faster).
struct PadTables {
  std::array<std::uint16_t, 16 * 256> low;
  std::array<std::uint16_t, 16 * 256> high;
};

constexpr PadTables make_pad_tables() noexcept {
  PadTables tables{};
  for (unsigned v = 0; v < 32; v += 2) {
    const unsigned s = (v ^ 16) + 1;
    const std::uint16_t constant = pad_run(0, s);
    for (unsigned byte = 0; byte < 256; ++byte) {
      const std::size_t index = v << 7 | byte;
      tables.low[index] = pad_run(static_cast<std::uint16_t>(byte), s);
      tables.high[index] =
          static_cast<std::uint16_t>(pad_run(static_cast<std::uint16_t>(byte << 8), s) ^ constant);
    }
  }
  return tables;
}

// 16 KiB, built by the compiler; the whole set stays in the first-level data cache.
constexpr PadTables kPadTables = make_pad_tables();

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
    const auto mixed = static_cast<std::uint16_t>(std::rotr(folded, fold) ^ pad);
    driver = static_cast<std::uint16_t>(mixed + 16);

    // Bits 1 to 4 of the driver choose the step count s = (driver & 0x1E) + 1, an odd number
    // from 1 to 31, and the pad takes the steps r = s, s - 2, ..., 1. The tables give the whole
    // run in one lookup per pad byte; their rows are keyed by the same bits of `mixed`.
    const std::size_t row = (mixed & 0x1Eu) << 7;
    pad = static_cast<std::uint16_t>(kPadTables.low[row | (pad & 0xFF)] ^
                                     kPadTables.high[row | pad >> 8]);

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
