// The file transform: copies the input file to a new output file in blocks (kBlockSize), each
// passed through the block scrambler with the key.
#pragma once

#include <string_view>

#include "cipher/scramble.h"
#include "console/console.h"
#include "main/file_services.h"

namespace quorvex {

// Copies the input file to a new output file, each block scrambled with the key. Reports a fault
// with one line on the console (its kind's text and the error code: main/copy_fault.h) and
// returns false; returns true when the whole copy was
// written and closed under the output's name. An output that lost its name during the copy is
// a write fault with ENOENT; an input that changed other than by growing, kInputChanged. A cut
// of the space reserved past the output's end that fails is a write fault with its code, a
// second line after another fault.
bool scramble_file(Console& console, FileServices& files, std::string_view input_name,
                   std::string_view output_name, std::string_view key);

}  // namespace quorvex
