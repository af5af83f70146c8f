// The file transform: copies the input file to a new output file in 512-byte blocks, each
// passed through the block scrambler with the key.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/console.h"
#include "main/files.h"

namespace quorvex {

// The unit of reading, scrambling and writing.
inline constexpr std::size_t kBlockSize = 512;

// Copies AA to a new file HH, scrambled with NN. Reports a fault with one line on the console
// ("open fault: ", "create fault: ", "read fault: " or "write fault: " and the error code) and
// returns false; returns true when the whole copy was written and closed.
bool G(Console& console, FileServices& files, std::string_view AA, std::string_view HH,
       std::string_view NN);

}  // namespace quorvex
