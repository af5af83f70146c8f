/*
 * Each function is one step over prctl, _exit or set_signal_action; an ignore set here is left
 * alone when add_cleanup installs its handler.
 */
#include "platform/process.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include "platform/signals.h"

namespace quorvex {

void forbid_core_dumps() noexcept {
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

[[noreturn]] void end_process_now(int status) noexcept {
  ::_exit(status);
}

void ignore_fault_signals() noexcept {
  set_signal_action(SIGXFSZ, SIG_IGN);
  set_signal_action(SIGPIPE, SIG_IGN);
}

}  // namespace quorvex
