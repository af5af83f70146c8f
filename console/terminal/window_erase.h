// Where the terminal has no alternate screen, the alert window is drawn over the shell's own
// lines. These are the bytes that take it off again, kept ready for the terminal's restore on
// a stop (Ctrl-Z) or an ending signal, which runs in a signal handler and cannot compute them.
#pragma once

#include <string_view>

namespace quorvex {

// Keeps `bytes` (blanks over every cell the program drew, then the cursor put back) until they
// are written or replaced. Called after every frame, from the thread that draws.
void set_window_erase(std::string_view bytes);

// Writes the bytes kept, once: they are dropped afterwards, and take_window_erased() tells the
// renderer that the terminal no longer shows what it drew. Async-signal-safe.
void write_window_erase(int fd) noexcept;

// True once after write_window_erase() wrote bytes (a stop took the window off the screen).
bool take_window_erased() noexcept;

}  // namespace quorvex
