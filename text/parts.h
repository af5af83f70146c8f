// The parts of a text split at a separator character, as an alert's message is split into its
// lines at ";".
#pragma once

#include <string_view>

namespace quorvex {

// Number of parts of `text`: maximal runs of characters other than `separator`.
int part_count(std::string_view text, char separator) noexcept;
// Part k (from 1) of `text`; empty when there is no such part.
std::string_view part(std::string_view text, char separator, int k) noexcept;

}  // namespace quorvex
