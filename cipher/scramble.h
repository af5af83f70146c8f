// The keyed block scrambler. Pure computation on byte strings: no I/O; a keystream object holds
// only what its key determines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// The pad constant: the pad word's starting value and the mask of every pad step. It is part of
// the file format (documented in the README): data scrambled under one value unscrambles only
// under the same value, so it must never change.
inline constexpr std::uint16_t kPadConstant = 0x6D2B;

// The bytes that scrambling with one key XORs into the data: for each position from the start,
// the key byte there XOR the pad byte. They depend on the key alone, and scrambling always starts
// the generator afresh, so one object built before a file's first block serves every block.
class Keystream {
 public:
  // The length of one file block: the stream is built that far at once.
  static constexpr std::size_t kInitialLength = 512;

  // A key of fewer than two bytes gives the stream that changes nothing.
  explicit Keystream(std::string_view key, std::size_t length = kInitialLength);
  Keystream(const Keystream&) = delete;
  Keystream& operator=(const Keystream&) = delete;
  Keystream(Keystream&& other) noexcept;
  Keystream& operator=(Keystream&& other) noexcept;
  ~Keystream();

  // Writes the first n bytes of `in`, scrambled, to `out`, n being the shorter length; `out` may
  // be `in` itself. The stream grows first when n is longer than it.
  void apply(std::span<const char> in, std::span<char> out);
  void apply(std::span<char> data) { apply(data, data); }

  // The stream as a cycle of its built length: writes the first n bytes of `in`, scrambled, to
  // `out` (n the shorter length; `out` may be `in`), byte j with the stream's byte at (phase + j)
  // mod the length. It never extends the stream, so threads may share one object.
  void apply_cyclic(std::span<const char> in, std::span<char> out, std::size_t phase) const;
  void apply_cyclic(std::span<char> data, std::size_t phase) const {
    apply_cyclic(data, data, phase);
  }

 private:
  void extend(std::size_t length);

  std::string key_;
  std::size_t length_;
  std::vector<unsigned char> bytes_;
};

// Returns the scrambled copy of `data`: empty for absent or empty data, an unchanged copy for an
// absent key or one of fewer than two bytes. Applying it twice with the same key gives the data.
std::string scramble(std::optional<std::string_view> data, std::optional<std::string_view> key);

}  // namespace quorvex
