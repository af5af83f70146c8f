// What the two programs' command lines share: how an argument is named in a message, how the
// option that getopt_long stopped at is named, and writing the usage or the version with the
// stream's fate checked.
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

// An argument as a message names it: every control character (an escape sequence's ESC among
// them) as "?", so that the terminal showing the message does not act on it, and the empty
// argument as ''.
std::string shown_argument(std::string_view argument);

// The option that getopt_long just refused, as it was given: "-x" for a short option (optopt),
// else the whole element it read (argv[scanned]: "--colour", "--help=x"). Shown as
// shown_argument shows it.
std::string refused_option(const char* element, int short_option);

// The message for an element that getopt_long refused ('?'): `optopt` names a known option
// given a value (--help=x: both programs' value-less options are -h and -V), 0 an unknown long
// option, any other an unknown short one.
std::string refused_option_message(const char* element, int optopt);

// Writes text to standard output and closes the stream, so that a write that fails on the
// close (a full disk, /dev/full, a closed pipe) is found as well as one that failed before it.
// Returns 0, or 1 after a line on standard error naming the program and the system's reason.
int write_to_stdout(std::string_view program, std::string_view text);

}  // namespace quorvex
