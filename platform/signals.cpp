#include "platform/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>

namespace quorvex {
namespace {

// The signals whose default action ends the process, the real-time ones aside (their numbers
// are known only at run time). SIGKILL and SIGSTOP cannot be caught.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                  SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                  SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                  SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
// Of those, the ones a thread raises by a fault in its own code.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// Calls `body` with every signal whose default action ends the process.
template <typename Body>
void for_each_ending_signal(Body body) {
  for (const int sig : kEndingSignals) body(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) body(sig);
}

struct Entry {
  std::atomic<Cleanup> cleanup{nullptr};
  CleanupStage stage = CleanupStage::kFiles;
};
std::array<Entry, 8> g_cleanups;
int g_registered = 0;  // touched only outside handlers, by the thread that registers
std::atomic<bool> g_ran{false};

// Each signal's action from before the handler was installed, put back when the last cleanup
// goes; g_handled tells which got the handler.
std::array<struct sigaction, NSIG> g_previous{};
std::array<bool, NSIG> g_handled{};
std::terminate_handler g_previous_terminate = nullptr;

void set_action(int sig, void (*handler)(int), struct sigaction* previous = nullptr) noexcept {
  struct sigaction action {};
  action.sa_handler = handler;
  // A handler runs with every other signal held back.
  if (handler != SIG_DFL && handler != SIG_IGN) {
    sigfillset(&action.sa_mask);
  } else {
    sigemptyset(&action.sa_mask);
  }
  action.sa_flags = 0;
  ::sigaction(sig, &action, previous);
}

void on_ending_signal(int sig) {
  const int saved_errno = errno;
  run_cleanups(sig);
  set_action(sig, SIG_DFL);
  ::raise(sig);  // delivered with its default action once this handler returns
  errno = saved_errno;
}

void on_terminate() {
  run_cleanups(0);
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void install() noexcept {
  static bool terminate_installed = false;
  if (!terminate_installed) {
    terminate_installed = true;
    g_previous_terminate = std::set_terminate(on_terminate);
  }
  for_each_ending_signal([](int sig) {
    struct sigaction current {};
    // A signal that was ignored stays ignored; the C library's own signals refuse.
    if (::sigaction(sig, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) return;
    g_handled[static_cast<std::size_t>(sig)] = true;
    set_action(sig, on_ending_signal, &g_previous[static_cast<std::size_t>(sig)]);
  });
}

void uninstall() noexcept {
  for_each_ending_signal([](int sig) {
    const auto at = static_cast<std::size_t>(sig);
    if (!g_handled[at]) return;
    g_handled[at] = false;
    ::sigaction(sig, &g_previous[at], nullptr);
  });
}

}  // namespace

bool ends_the_process(int sig) noexcept {
  bool found = false;
  for_each_ending_signal([&](int listed) { found = found || listed == sig; });
  return found;
}

bool add_cleanup(CleanupStage stage, Cleanup cleanup) noexcept {
  Entry* free_entry = nullptr;
  for (Entry& entry : g_cleanups) {
    const Cleanup registered = entry.cleanup.load();
    if (registered == cleanup) return true;
    if (registered == nullptr && free_entry == nullptr) free_entry = &entry;
  }
  if (free_entry == nullptr) return false;
  // The handler is in place before the cleanup can be needed.
  if (g_registered++ == 0) install();
  free_entry->stage = stage;
  free_entry->cleanup.store(cleanup);
  return true;
}

void remove_cleanup(Cleanup cleanup) noexcept {
  for (Entry& entry : g_cleanups) {
    if (cleanup == nullptr || entry.cleanup.load() != cleanup) continue;
    entry.cleanup.store(nullptr);
    if (--g_registered == 0) uninstall();
  }
}

void run_cleanups(int sig) noexcept {
  if (g_ran.exchange(true)) return;
  for (const CleanupStage stage :
       {CleanupStage::kFiles, CleanupStage::kScreen, CleanupStage::kTerminal}) {
    for (const Entry& entry : g_cleanups) {
      const Cleanup cleanup = entry.cleanup.load();
      if (cleanup != nullptr && entry.stage == stage) cleanup(sig);
    }
  }
}

void end_by_signal(int sig) noexcept {
  run_cleanups(sig);
  set_action(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // not reached: the signal with its default action ends the process
}

sigset_t asynchronous_signals() noexcept {
  sigset_t set;
  sigfillset(&set);
  for (const int sig : kFaultSignals) sigdelset(&set, sig);
  return set;
}

void set_signal_action(int sig, void (*handler)(int)) noexcept {
  const auto at = static_cast<std::size_t>(sig);
  // Set while the handler is in place, the action stays when the handler goes.
  if (sig > 0 && sig < NSIG) g_handled[at] = false;
  set_action(sig, handler);
}

}  // namespace quorvex
