// Runs a real binary of the project on a pseudo-terminal of 80x25, for the tests that need its
// terminal mode (or its keys read from a terminal) without looking at the screen: standard
// input and output are the terminal, standard error a pipe, the keys typed ahead at once.
// Afterwards the terminal's settings are compared with those from before, and what the program
// left unread in the terminal's input is collected. A run may also end with the terminal gone:
// its other end closed once the program has read every key typed, as a closed window leaves it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "spawn.h"

namespace quorvex::testing {

struct TerminalRun {
  std::vector<std::string> argv;  // argv[0] is the binary's path
  std::string folder;             // the child's current folder
  std::string keys;               // typed before the program starts
  // set in the child, over the test's own: a UTF-8 locale whatever the test's own is
  std::vector<std::string> env = {"TERM=xterm", "LC_ALL=C.UTF-8"};
  std::vector<std::string> unset{};       // names left out of the child's environment
  std::optional<rlim_t> address_space{};  // RLIMIT_AS in bytes
  std::string output{};                   // standard output goes to this file, not to the terminal
  bool hangup_ignored = false;            // the program starts with SIGHUP ignored
  bool vanish = false;  // the terminal goes away once the program has read every key
};

struct TerminalOutcome {
  int status = -1;
  std::string shown;  // what the program wrote to the terminal (the typed keys' echo first)
  std::string err;
  std::string unread;     // what the program left in the terminal's input
  bool restored = false;  // the terminal's settings are those from before
};

inline bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

// Reads what is there to read on a descriptor set not to block.
inline void drain(int fd, std::string& into) {
  for (;;) {
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    into.append(chunk, static_cast<std::size_t>(n));
  }
}

// True once the program reads the terminal raw and has read every byte typed.
inline bool keys_all_read(int terminal) {
  termios mode{};
  int unread = 0;
  return ::tcgetattr(terminal, &mode) == 0 && (mode.c_lflag & ICANON) == 0 &&
         ::ioctl(terminal, FIONREAD, &unread) == 0 && unread == 0;
}

inline TerminalOutcome run_in_terminal(const TerminalRun& run) {
  TerminalOutcome outcome;
  int master = -1;
  int terminal = -1;
  winsize size{25, 80, 0, 0};
  if (::openpty(&master, &terminal, nullptr, nullptr, &size) != 0) return outcome;
  termios before{};
  ::tcgetattr(terminal, &before);
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return outcome;
  std::vector<std::string> command = run.argv;
  std::vector<std::string> emulator_env;
  emulated(command, emulator_env);
  // The program starts once the keys are in the terminal's input.
  int go_pipe[2];
  if (::pipe2(go_pipe, O_CLOEXEC) != 0) return outcome;
  std::vector<char*> args;
  for (const std::string& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::ioctl(terminal, TIOCSCTTY, 0);
    ::dup2(terminal, STDIN_FILENO);
    ::dup2(terminal, STDOUT_FILENO);
    if (!run.output.empty()) {
      const int out = ::open(run.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (out < 0) ::_exit(126);
      ::dup2(out, STDOUT_FILENO);
    }
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::close(master);
    if (run.hangup_ignored) ::signal(SIGHUP, SIG_IGN);
    char go = 0;
    ::close(go_pipe[1]);
    if (::read(go_pipe[0], &go, 1) != 1) ::_exit(126);
    ::unsetenv("QUORVEX_NOALERT");
    ::unsetenv("NO_COLOR");
    ::unsetenv("LD_PRELOAD");
    for (const std::string& name : run.unset) ::unsetenv(name.c_str());
    for (const std::string& set : emulator_env) ::putenv(const_cast<char*>(set.c_str()));
    for (const std::string& set : run.env) {
      const std::size_t equals = set.find('=');
      ::setenv(set.substr(0, equals).c_str(), set.substr(equals + 1).c_str(), 1);
    }
    if (::chdir(run.folder.c_str()) != 0) ::_exit(126);
    if (run.address_space) {
      const rlimit as{*run.address_space, *run.address_space};
      ::setrlimit(RLIMIT_AS, &as);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  ::close(go_pipe[0]);
  // Typed ahead: what the program does not read stays in the terminal's queue.
  (void)!::write(master, run.keys.data(), run.keys.size());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  if (run.vanish) {
    // The terminal echoes the keys as its input takes them: once the last line typed is back,
    // every key waits in the input (and "read them all" cannot be seen before they came).
    const std::string last = run.keys.substr(run.keys.find_last_of('\r') + 1);
    while (outcome.shown.size() < last.size() ||
           outcome.shown.compare(outcome.shown.size() - last.size(), last.size(), last) != 0) {
      if (std::chrono::steady_clock::now() > deadline) break;
      pollfd echo{master, POLLIN, 0};
      if (::poll(&echo, 1, 50) != 1) continue;
      char chunk[4096];
      const ssize_t n = ::read(master, chunk, sizeof chunk);
      if (n > 0) outcome.shown.append(chunk, static_cast<std::size_t>(n));
    }
  }
  (void)!::write(go_pipe[1], "g", 1);
  ::close(go_pipe[1]);
  int status = 0;
  bool ended = false;
  int err = err_pipe[0];
  while (!ended || err >= 0) {
    pollfd fds[2] = {{master, POLLIN, 0}, {err, POLLIN, 0}};
    ::poll(fds, 2, 50);
    char chunk[4096];
    if ((fds[0].revents & POLLIN) != 0) {
      const ssize_t n = ::read(master, chunk, sizeof chunk);
      if (n > 0) outcome.shown.append(chunk, static_cast<std::size_t>(n));
    }
    if (err >= 0 && fds[1].revents != 0) {
      const ssize_t n = ::read(err, chunk, sizeof chunk);
      if (n > 0) {
        outcome.err.append(chunk, static_cast<std::size_t>(n));
      } else {
        ::close(err);
        err = -1;
      }
    }
    if (run.vanish && master >= 0 && keys_all_read(terminal)) {
      ::close(master);  // the terminal hangs up
      master = -1;
    }
    if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ended = true;
      if (err >= 0) ::close(err);
      err = -1;
    }
  }
  // What the program wrote last may still wait in the terminal.
  if (master >= 0) {
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    drain(master, outcome.shown);
  }
  termios after{};
  ::tcgetattr(terminal, &after);
  outcome.restored = same_settings(before, after);
  // The keys left unread, as the next reader of the terminal would get them.
  termios raw = after;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(terminal, TCSANOW, &raw);
  ::fcntl(terminal, F_SETFL, O_NONBLOCK);
  drain(terminal, outcome.unread);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (master >= 0) ::close(master);
  ::close(terminal);
  return outcome;
}

}  // namespace quorvex::testing
