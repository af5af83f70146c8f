// The ends of a run: each runs the registered cleanups once, in their stages' order, and ends
// the process as its cause would. Every case runs in a child process of its own, whose
// cleanups write a letter each on a pipe.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <exception>
#include <functional>
#include <string>

namespace quorvex {
namespace {

int g_pipe = -1;

void files(int /*sig*/) noexcept {
  (void)!::write(g_pipe, "F", 1);
}
void screen(int /*sig*/) noexcept {
  (void)!::write(g_pipe, "S", 1);
}
void terminal(int sig) noexcept {
  (void)!::write(g_pipe, sig == SIGHUP ? "H" : "T", 1);
}

struct Ended {
  std::string cleanups;  // the letters the cleanups wrote, in order
  int signal = 0;        // the signal that ended the child, 0 for an exit
  int status = -1;       // the exit status otherwise
};

// Runs `body` in a child with the three cleanups registered, the terminal's first, after
// `before`.
Ended run_child(const std::function<void()>& body, const std::function<void()>& before = {}) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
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
