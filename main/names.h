// File names as the dialogue and the file services take them: trailing spaces dropped, and the
// existence test with wildcards.
#pragma once

#include <string_view>

namespace quorvex {

// Drops the trailing spaces of a file name; every file service looks names up this way.
std::string_view trim_name(std::string_view name) noexcept;

// True when at least one ordinary file matches `name`: a regular file after following symbolic
// links, whose own name does not start with ".". "*" and "?" are wildcards in the last
// component only; every other character is literal. An empty name matches nothing.
bool file_exists(std::string_view name);

// True when the name holds a zero byte, which would cut it short at the system call and so name
// another file.
bool has_zero_byte(std::string_view name) noexcept;

}  // namespace quorvex
