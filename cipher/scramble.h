// The keyed block scrambler. Pure computation on byte strings: no I/O; a keystream object holds
// only what its key determines.
#pragma once

#include <cstddef>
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

// The length of one file block: the unit in which files are read, scrambled and written, and the
// length of the stream that scrambles every block alike.
inline constexpr std::size_t kBlockSize = 512;

// The bytes that scrambling with one key XORs into the data: for each position from the start,
// the key byte there XOR the pad byte. They depend on the key alone, and scrambling always starts
// the generator afresh, so one object built before a file's first block serves every block.
class Keystream {
 public:
  // The stream is built one file block long at once.
  static constexpr std::size_t kInitialLength = kBlockSize;

  // A key of fewer than two bytes gives the stream that changes nothing.
  explicit Keystream(std::string_view key, std::size_t length = kInitialLength);
  // The stream built into `room`, the caller's memory (pages of their own, for a key), as long as
  // the room and never longer: the key itself is not kept. The stream is wiped as the object
  // ends.
  Keystream(std::string_view key, std::span<unsigned char> room) noexcept;
  Keystream(const Keystream&) = delete;
  Keystream& operator=(const Keystream&) = delete;
  Keystream(Keystream&& other) noexcept;
  Keystream& operator=(Keystream&& other) noexcept;
  ~Keystream();

  // Writes the first n bytes of `in`, scrambled, to `out`, n being the shorter length; `out` may
  // be `in` itself. The stream grows first when n is longer than it; one built in the caller's
  // room does not, and n is at most the room's length.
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
  void wipe_stream() noexcept;

  std::string key_;  // for a stream that grows; empty in the caller's room
  std::size_t length_;
  bool changes_nothing_;
  bool grows_;
  std::vector<unsigned char> own_;  // the stream's memory, unless built in the caller's room
  std::span<unsigned char> bytes_;  // the stream
};

// Returns the scrambled copy of `data`: empty for absent or empty data, an unchanged copy for an
// absent key or one of fewer than two bytes. Applying it twice with the same key gives the data.
std::string scramble(std::optional<std::string_view> data, std::optional<std::string_view> key);

}  // namespace quorvex
