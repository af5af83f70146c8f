// Wiping a secret (the key) from memory once it is no longer needed, so that a later dump of the
// process cannot give it away. explicit_bzero, unlike memset, is never left out by the compiler
// as a store that nothing reads.
#pragma once

#include <cstring>  // explicit_bzero (glibc declares it there too)
#include <span>
#include <string>
#include <vector>

namespace quorvex {

// Overwrites the bytes with zeros.
inline void wipe(std::span<char> bytes) noexcept {
  if (!bytes.empty()) ::explicit_bzero(bytes.data(), bytes.size());
}

// Overwrites the whole of the string's storage, the part past its end included (a string moved
// from, or made shorter, keeps bytes there), then empties it.
inline void wipe(std::string& text) noexcept {
  text.resize(text.capacity());
  wipe(std::span<char>(text));
  text.clear();
}

// The same for a vector of bytes.
inline void wipe(std::vector<unsigned char>& bytes) noexcept {
  bytes.resize(bytes.capacity());
  if (!bytes.empty()) ::explicit_bzero(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace quorvex
