// The process's policy, set once at start-up by the console session of either program, and its
// end at once.
#pragma once

namespace quorvex {

// Ignores the signals that would otherwise end the program for a fault that it reports itself:
// SIGXFSZ (a file size limit: the write fails with EFBIG) and SIGPIPE (a closed output pipe).
void ignore_fault_signals() noexcept;

// Makes the process not dumpable: no core file, and no other process of the user may read its
// memory, where the key is held while the copy runs.
void forbid_core_dumps() noexcept;

// Ends the process at once with `status`: no atexit handler, no destructor, no flush.
[[noreturn]] void end_process_now(int status) noexcept;

}  // namespace quorvex
