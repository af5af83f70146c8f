#include "cipher/scramble.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "text/wipe.h"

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
  std::array<std::uint16_t, std::size_t{16} * 256> low;
  std::array<std::uint16_t, std::size_t{16} * 256> high;
};

// Built from the affine property too, so that the compiler evaluates a few hundred runs rather
// than one per entry: with b' = b without its lowest set bit i,
//   run(b) = run(b') ^ (run(1 << i) ^ run(0)),
// so each entry is the one before it in that order XOR a basis value.
constexpr PadTables make_pad_tables() noexcept {
  PadTables tables{};
  for (unsigned v = 0; v < 32; v += 2) {
    const unsigned s = (v ^ 16) + 1;
    const std::uint16_t constant = pad_run(0, s);
    std::array<std::uint16_t, 8> low_basis{};
    std::array<std::uint16_t, 8> high_basis{};
    for (int bit = 0; bit < 8; ++bit) {
      low_basis[bit] =
          static_cast<std::uint16_t>(pad_run(static_cast<std::uint16_t>(1u << bit), s) ^ constant);
      high_basis[bit] = static_cast<std::uint16_t>(
          pad_run(static_cast<std::uint16_t>(1u << (bit + 8)), s) ^ constant);
    }
    const std::size_t row = static_cast<std::size_t>(v) << 7;
    tables.low[row] = constant;
    tables.high[row] = 0;
    for (unsigned byte = 1; byte < 256; ++byte) {
      const unsigned rest = byte & (byte - 1);
      const int bit = std::countr_zero(byte);
      tables.low[row | byte] = static_cast<std::uint16_t>(tables.low[row | rest] ^ low_basis[bit]);
      tables.high[row | byte] =
          static_cast<std::uint16_t>(tables.high[row | rest] ^ high_basis[bit]);
    }
  }
  return tables;
}

// 16 KiB, built by the compiler; the whole set stays in the first-level data cache.
constexpr PadTables kPadTables = make_pad_tables();

// The 32-byte clone is x86's (other processors have no such choice to make at load time). The
// loader picks a clone before ThreadSanitizer's runtime is ready, which crashes it, so a build
// with that sanitizer has the default code alone.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__SANITIZE_THREAD__)
#define QUORVEX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUORVEX_VECTOR_CLONES
#endif

// 32 bytes handled as one value: one register where the processor has 32-byte vectors, two
// otherwise.
using Lanes = unsigned char __attribute__((vector_size(32)));

// out = in XOR stream over n bytes; out may be in itself. Whole lanes are loaded before their
// result is stored, so scrambling in place is safe without a check at run time. On processors
// with 32-byte vectors (x86) a second copy of the function, chosen once at load time, uses them.
QUORVEX_VECTOR_CLONES void xor_bytes(const char* in, char* out, const unsigned char* stream,
                                     std::size_t n) noexcept {
  std::size_t at = 0;
  for (; at + sizeof(Lanes) <= n; at += sizeof(Lanes)) {
    Lanes data;
    Lanes key;
    std::memcpy(&data, in + at, sizeof data);
    std::memcpy(&key, stream + at, sizeof key);
    data ^= key;
    std::memcpy(out + at, &data, sizeof data);
  }
  for (; at < n; ++at) {
    out[at] = static_cast<char>(static_cast<unsigned char>(in[at]) ^ stream[at]);
  }
}

// The state of the generator between two data bytes. The keystream byte for a position is the
// key byte there XOR the low byte of the pad after that position's steps; nothing depends on the
// data, so the same key always gives the same stream.
struct PadGenerator {
  std::uint16_t driver;
  std::uint16_t pad = kPadConstant;
  std::size_t position = 0;

  // Only for keys of two or more bytes.
  explicit PadGenerator(std::string_view key) noexcept
      : driver(static_cast<std::uint16_t>(
            // The first two key bytes as a little-endian word, XOR the key length as a 16-bit
            // number.
            (static_cast<unsigned char>(key[0]) | static_cast<unsigned char>(key[1]) << 8) ^
            (key.size() & 0xFFFF))) {}

  unsigned char next(std::string_view key) noexcept {
    const auto k = static_cast<unsigned char>(key[position]);
    if (++position == key.size()) position = 0;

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
    return static_cast<unsigned char>(k ^ (pad & 0xFF));
  }
};

}  // namespace

Keystream::Keystream(std::string_view key, std::size_t length)
    : key_(key),
      length_(std::max<std::size_t>(length, 1)),
      changes_nothing_(key.size() < 2),
      grows_(true) {
  if (!changes_nothing_) extend(length_);
}

Keystream::Keystream(std::string_view key, std::span<unsigned char> room) noexcept
    : length_(std::max<std::size_t>(room.size(), 1)),
      changes_nothing_(key.size() < 2 || room.empty()),
      grows_(false),
      bytes_(room) {
  if (changes_nothing_) return;
  PadGenerator generator(key);
  for (unsigned char& byte : bytes_) byte = generator.next(key);
}

// The key and its stream (from which the key follows) do not outlive the object in memory.
Keystream::~Keystream() {
  wipe_stream();
}

void Keystream::wipe_stream() noexcept {
  wipe(key_);
  if (!bytes_.empty()) ::explicit_bzero(bytes_.data(), bytes_.size());
  wipe(own_);
  bytes_ = {};
}

Keystream::Keystream(Keystream&& other) noexcept
    : key_(std::move(other.key_)),
      length_(other.length_),
      changes_nothing_(other.changes_nothing_),
      grows_(other.grows_),
      own_(std::move(other.own_)),
      bytes_(std::exchange(other.bytes_, {})) {}

Keystream& Keystream::operator=(Keystream&& other) noexcept {
  if (this != &other) {
    // What this stream held is wiped before the other's takes its place.
    wipe_stream();
    key_ = std::move(other.key_);
    length_ = other.length_;
    changes_nothing_ = other.changes_nothing_;
    grows_ = other.grows_;
    own_ = std::move(other.own_);
    bytes_ = std::exchange(other.bytes_, {});
  }
  return *this;
}

void Keystream::extend(std::size_t length) {
  if (length <= bytes_.size()) return;
  // Always from the start: the generator's state is not kept between extensions, which are
  // rare (only data longer than any before).
  PadGenerator generator(key_);
  // A new buffer rather than a larger one, so that the old one is wiped, not left behind freed.
  std::vector<unsigned char> longer(length);
  for (unsigned char& byte : longer) byte = generator.next(key_);
  std::swap(own_, longer);
  wipe(longer);
  bytes_ = own_;
}

void Keystream::apply(std::span<const char> in, std::span<char> out) {
  std::size_t n = std::min(in.size(), out.size());
  if (changes_nothing_) {
    if (in.data() != out.data()) std::memmove(out.data(), in.data(), n);
    return;
  }
  if (grows_) {
    extend(n);
  } else {
    n = std::min(n, bytes_.size());
  }
  xor_bytes(in.data(), out.data(), bytes_.data(), n);
}

void Keystream::apply_cyclic(std::span<const char> in, std::span<char> out,
                             std::size_t phase) const {
  const std::size_t n = std::min(in.size(), out.size());
  if (changes_nothing_) {
    if (in.data() != out.data()) std::memmove(out.data(), in.data(), n);
    return;
  }
  // Built at construction to length_ at least, so bytes_ holds the whole cycle.
  std::size_t at = phase % length_;
  for (std::size_t done = 0; done < n;) {
    const std::size_t count = std::min(n - done, length_ - at);
    xor_bytes(in.data() + done, out.data() + done, bytes_.data() + at, count);
    done += count;
    at = 0;
  }
}

std::string scramble(std::optional<std::string_view> data, std::optional<std::string_view> key) {
  if (!data || data->empty()) return {};
  std::string result(*data);
  if (key) Keystream(*key, result.size()).apply(result);
  return result;
}

}  // namespace quorvex
