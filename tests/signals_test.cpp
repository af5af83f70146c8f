// The ends of a run: each runs the registered cleanups once, in their stages' order, and ends
// the process as its cause would. Every case runs in a child process of its own, whose
// cleanups write a letter each on a pipe: upper case in the child's first thread, lower case in
// any other.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "emulator.h"

namespace quorvex {
namespace {

int g_pipe = -1;
// What the files' cleanup does after its letter (a case's second end, say).
void (*g_after_files)() = nullptr;

// Writes `letter`, in lower case outside the child's first thread.
void mark(char letter) noexcept {
  if (::gettid() != ::getpid()) letter = static_cast<char>(letter - 'A' + 'a');
  (void)!::write(g_pipe, &letter, 1);
}
void files(int /*sig*/) noexcept {
  mark('F');
  if (g_after_files != nullptr) g_after_files();
}
void screen(int /*sig*/) noexcept {
  mark('S');
}
void terminal(int sig) noexcept {
  mark(sig == SIGHUP ? 'H' : 'T');
}

// A real fault of the calling thread's own code: a store to a page that allows no access.
void fault() noexcept {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile char*>(page) = 1;
}

// Sleeps `ms` milliseconds, in a signal handler too.
void sleep_ms(long ms) noexcept {
  timespec left{ms / 1000, (ms % 1000) * 1'000'000L};
  while (::nanosleep(&left, &left) != 0) {
  }
}

// A second thread that keeps the asynchronous signals blocked, as the copy's workers do; it
// faults once g_worker_faults is set.
std::atomic<bool> g_worker_faults{false};
pthread_t start_worker() {
  const sigset_t blocked = asynchronous_signals();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  std::thread worker([] {
    for (;;) {
      if (g_worker_faults.load()) fault();
      sleep_ms(1);
    }
  });
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  const pthread_t handle = worker.native_handle();
  worker.detach();
  return handle;
}

struct Ended {
  std::string cleanups;  // the letters the cleanups wrote, in order
  int signal = 0;        // the signal that ended the child, 0 for an exit
  int status = -1;       // the exit status otherwise
  std::chrono::steady_clock::duration took{};
};

// Runs `body` in a child with the three cleanups registered, the terminal's first, after
// `before`.
Ended run_child(const std::function<void()>& body, const std::function<void()>& before = {}) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    g_pipe = fds[1];
    if (before) before();
    add_cleanup(CleanupStage::kTerminal, terminal);
    add_cleanup(CleanupStage::kScreen, screen);
    add_cleanup(CleanupStage::kFiles, files);
    body();
    ::_exit(0);
  }
  ::close(fds[1]);
  Ended ended;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1) ended.cleanups += c;
  ::close(fds[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  ended.took = std::chrono::steady_clock::now() - start;
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  return ended;
}

TEST(Endings, AnEndingSignalRunsTheCleanupsInOrderAndEndsByIt) {
  for (const int sig : {SIGTERM, SIGINT, SIGALRM, SIGUSR1, SIGRTMIN + 2}) {
    const Ended ended = run_child([sig] { ::raise(sig); });
    EXPECT_EQ(ended.cleanups, "FST") << strsignal(sig);
    EXPECT_EQ(ended.signal, sig) << strsignal(sig);
  }
}

TEST(Endings, AHangUpFoundByTheTerminalRunsThemEvenWhereSighupIsIgnored) {
  const Ended ended = run_child([] {
    set_signal_action(SIGHUP, SIG_IGN);
    end_by_signal(SIGHUP);
  });
  EXPECT_EQ(ended.cleanups, "FSH");
  EXPECT_EQ(ended.signal, SIGHUP);
}

TEST(Endings, AFatalErrorRunsThemOnceBeforeTheTerminateHandler) {
  const Ended ended = run_child([] { std::terminate(); },
                                [] {
                                  // The program's own handler, found when the first cleanup
                                  // comes; a second run of the cleanups finds them run.
                                  std::set_terminate([] {
                                    run_cleanups(0);
                                    ::_exit(7);
                                  });
                                });
  EXPECT_EQ(ended.cleanups, "FST");
  EXPECT_EQ(ended.status, 7);
}

// A second end while the first one's cleanups run (SIGTERM's, in the first thread) waits for
// them to end the process by the first signal, in whichever thread it comes: a fault signal
// sent to the process, which the worker takes while the first thread handles SIGTERM, or a real
// fault of the worker's.
// One second end, run beside a first SIGTERM; the cleanups run once and the first signal ends
// the process.
void expect_second_end_waits(void (*second)()) {
  static void (*g_second)() = nullptr;
  g_second = second;
  const Ended ended = run_child([] { ::raise(SIGTERM); },
                                [] {
                                  g_after_files = g_second;
                                  start_worker();
                                });
  EXPECT_EQ(ended.cleanups, "FST");
  EXPECT_EQ(ended.signal, SIGTERM);
}

TEST(Endings, ASecondEndWaitsForTheFirstOnesCleanups) {
  // A real fault of the worker's.
  expect_second_end_waits([] {
    g_worker_faults.store(true);
    sleep_ms(300);
  });
}

TEST(Endings, ASentFaultSignalWaitsForTheFirstOnesCleanups) {
  QUORVEX_SKIP_UNDER_EMULATOR(
      "a SIGSEGV queued while the first thread blocks every signal is taken by qemu itself, "
      "which ends the process with it");
  expect_second_end_waits([] {
    (void)::sigqueue(::getpid(), SIGSEGV, sigval{});
    sleep_ms(300);
  });
}

// A fault signal sent to the worker alone, no end under way, ends the process as the other sent
// signals do: the cleanups run in the first thread.
TEST(Endings, AFaultSignalSentToAWorkerEndsTheProcessFromTheFirstThread) {
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE}) {
    const Ended ended = run_child([sig] {
      (void)::pthread_kill(start_worker(), sig);
      for (;;) ::pause();
    });
    EXPECT_EQ(ended.cleanups, "FST") << strsignal(sig);
    EXPECT_EQ(ended.signal, sig) << strsignal(sig);
  }
}

// A real fault in a cleanup ends the process by it at once, the later cleanups not run, on a
// signal's end and on a hang-up's alike: nothing waits for the end that faulted.
TEST(Endings, ARealFaultInACleanupEndsTheProcessAtOnce) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    const Ended ended = run_child(
        [sig] {
          if (sig == SIGHUP) end_by_signal(SIGHUP);
          ::raise(sig);
        },
        [] { g_after_files = fault; });
    EXPECT_EQ(ended.cleanups, "F") << strsignal(sig);
    EXPECT_EQ(ended.signal, SIGSEGV) << strsignal(sig);
    EXPECT_LT(ended.took, std::chrono::seconds(2)) << strsignal(sig);
  }
}

TEST(Endings, ASignalIgnoredAtTheStartStaysIgnoredAndTheActionsComeBackAfterTheLastCleanup) {
  const Ended ended = run_child([] {
    remove_cleanup(files);
    remove_cleanup(screen);
    remove_cleanup(terminal);
    ::signal(SIGUSR2, SIG_IGN);
    add_cleanup(CleanupStage::kFiles, files);
    ::raise(SIGUSR2);  // ignored: nothing runs
    remove_cleanup(files);
    struct sigaction action {};
    ::sigaction(SIGTERM, nullptr, &action);
    if (action.sa_handler != SIG_DFL) ::_exit(3);
    ::sigaction(SIGUSR2, nullptr, &action);
    if (action.sa_handler != SIG_IGN) ::_exit(4);
  });
  EXPECT_EQ(ended.cleanups, "");
  EXPECT_EQ(ended.status, 0) << "3: SIGTERM keeps the handler; 4: SIGUSR2 no longer ignored";
}

}  // namespace
}  // namespace quorvex
