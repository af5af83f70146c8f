// The process's signals, in one place: the one list of the signals that end the process, the
// one handler they get, and the cleanups that every end of a run goes through (an ending
// signal, a terminal that hung up, a fatal error), in a fixed order. It is the only code that
// sets a signal's action.
#pragma once

#include <csignal>

namespace quorvex {

// When a cleanup runs among the others: files first (the reserved space is cut, which needs
// nothing of the terminal), then what the screen shows, then the terminal's modes.
enum class CleanupStage { kFiles, kScreen, kTerminal };

// A cleanup, run with the number of the signal that ends the process, or 0 for an end by a
// fatal error. It runs in a signal handler: async-signal-safe calls only, nothing allocated,
// bytes prepared beforehand.
using Cleanup = void (*)(int sig) noexcept;

// Registers `cleanup` (once, however often it is added). While at least one is registered,
// every signal of the list whose action was not "ignore" gets the one handler, and
// std::terminate runs the cleanups before the handler it replaced; with the last one removed,
// the actions found are put back. Sent signals are handled in the thread that registered: a
// fault signal that another thread takes, sent to the process rather than raised by a fault of
// that thread's own code, goes on there. False when there is no room (a few of each stage
// fit). Not from a signal handler.
bool add_cleanup(CleanupStage stage, Cleanup cleanup) noexcept;
void remove_cleanup(Cleanup cleanup) noexcept;

// Runs the registered cleanups in their order, once in the life of the process: one end at a
// time. The thread that runs them takes no signal from then on (the process is ending by the
// first); a second end, in any other thread, waits for the first to end the process (a few
// seconds at most, against a cleanup that hangs), and a second call in the same thread returns
// at once. Async-signal-safe.
void run_cleanups(int sig) noexcept;

// Ends the process by `sig` with its default action after the cleanups, even where the signal
// is ignored or blocked: the end of a run that found its terminal gone (SIGHUP).
[[noreturn]] void end_by_signal(int sig) noexcept;

// True for the signals whose default action ends the process (and that a handler can catch):
// SIGHUP, SIGINT, SIGTERM, the core-dumping ones, SIGPIPE, SIGIO, the real-time signals, ...
bool ends_the_process(int sig) noexcept;

// The signals that other threads of the process must keep blocked, so that every handler runs
// in the thread that started them: all but those a thread raises by a fault in its own code
// (SIGSEGV, SIGBUS, ...), which must still end the process there.
sigset_t asynchronous_signals() noexcept;

// Sets `sig`'s action to `handler` (or SIG_DFL, SIG_IGN), with no flags; a handler runs with
// every other signal held back. For the signals that are not in the list (stop, continue,
// resize) and to ignore the ones whose fault the program reports itself (SIGPIPE, SIGXFSZ).
void set_signal_action(int sig, void (*handler)(int)) noexcept;

}  // namespace quorvex
