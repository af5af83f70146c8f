#include "platform/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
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
// The thread (its system thread id) that took the one end of the process and runs or ran the
// cleanups; 0 until an end began.
std::atomic<pid_t> g_owner{0};
// The thread that registers the cleanups and keeps the asynchronous signals open: where the
// handler runs for every signal sent to the process.
pthread_t g_signal_thread{};
std::atomic<pid_t> g_signal_thread_id{0};

// How long a second end waits for the first to end the process: long enough for any cleanup
// (a cut, the screen's and the terminal's bytes), short enough that a cleanup that hangs (a
// terminal that takes no more output) does not hold the process for good.
constexpr time_t kLateEndWaitSeconds = 5;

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

// True when `sig` was raised by a fault of the calling thread's own code; false when a
// process sent it (kill, sigqueue, tgkill), this one included.
bool is_own_fault(int sig, const siginfo_t* info) noexcept {
  bool listed = false;
  for (const int fault : kFaultSignals) listed = listed || fault == sig;
  // The kernel's own codes are positive; those of a sender (SI_USER, SI_QUEUE, SI_TKILL, ...)
  // are not.
  return listed && info != nullptr && info->si_code > 0;
}

// Holds the calling thread until the end under way ends the process, for a bounded time.
void wait_for_the_end() noexcept {
  // An interrupted sleep goes on for the time it had left.
  timespec left{kLateEndWaitSeconds, 0};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void on_ending_signal(int sig, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  // A signal sent to the process that another thread takes (the fault signals, which those
  // threads leave open) ends it as every other sent signal does: in the thread that handles
  // them, while this one waits. A thread's own fault ends the process where it happened.
  const bool sent_elsewhere = ::gettid() != g_signal_thread_id.load() && !is_own_fault(sig, info);
  if (sent_elsewhere && g_owner.load() == 0 && ::pthread_kill(g_signal_thread, sig) == 0) {
    wait_for_the_end();
  }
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
  g_signal_thread = ::pthread_self();
  g_signal_thread_id.store(::gettid());
  for_each_ending_signal([](int sig) {
    struct sigaction current {};
    // A signal that was ignored stays ignored; the C library's own signals refuse.
    if (::sigaction(sig, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) return;
    g_handled[static_cast<std::size_t>(sig)] = true;
    struct sigaction action {};
    action.sa_sigaction = on_ending_signal;
    // The handler runs with every other signal held back, and is told who sent the signal.
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    ::sigaction(sig, &action, &g_previous[static_cast<std::size_t>(sig)]);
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
  const pid_t self = ::gettid();
  pid_t owner = 0;
  if (!g_owner.compare_exchange_strong(owner, self)) {
    // This thread's own end, under way or done (a fault or an abort in a cleanup, a second
    // call): nothing to wait for. Another's: it ends the process once its cleanups are done.
    if (owner != self) wait_for_the_end();
    return;
  }
  // No other signal reaches this thread from now on: a second end waits in another thread, or
  // stays pending until the process ends by the first. A fault of a cleanup's own still ends
  // the process at once, by its default action.
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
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
