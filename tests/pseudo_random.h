// The one generator of test data: deterministic bytes of every value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvex::testing {

// `size` bytes from a linear congruential generator started at `seed`; the same seed gives the
// same bytes on every machine.
inline std::string pseudo_random(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace quorvex::testing
