// Runs a real binary of the project as a child process, for the tests that look at it from
// outside: its standard input given (a pipe the test writes, or a descriptor the test holds), its
// standard output and error collected, the environment and resource limits set.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator.h"

extern char** environ;

namespace quorvex::testing {

// How the child is started.
struct Spawn {
  std::vector<std::string> argv;  // argv[0] is the binary's path
  std::vector<std::string> env;   // NAME=VALUE set in the child, over the test's own
  std::vector<std::string> unset = {"QUORVEX_NOALERT", "LD_PRELOAD", "TERM"};
  std::string input;                    // written to the child's standard input through a pipe
  int input_fd = -1;                    // or this descriptor is its standard input
  std::string folder;                   // the child's current folder; empty: the test's
  std::optional<rlim_t> address_space;  // RLIMIT_AS in bytes
  std::optional<rlim_t> file_size;      // RLIMIT_FSIZE in bytes (SIGXFSZ stays at its default)
  std::optional<mode_t> umask;          // the child's umask; the test's own when not given
};

// What the child did. The status is the exit code, or 128 + N after signal N.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  long max_rss_kib = 0;  // the child's peak resident memory
};

// A child that is running: its input can be written bit by bit and its output awaited, for
// tests that change something while the program waits for an answer.
class Child {
 public:
  // Starts the child; its standard input is a pipe that write_input feeds, unless the spawn
  // gives a descriptor.
  explicit Child(const Spawn& spawn) {
    ::signal(SIGPIPE, SIG_IGN);  // a child that ends early must not end the test
    int in_pipe[2] = {-1, -1};
    int out_pipe[2];
    int err_pipe[2];
    if (spawn.input_fd < 0 && ::pipe2(in_pipe, O_CLOEXEC) != 0) return;
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return;
    std::vector<std::string> env_text = environment(spawn);
    std::vector<std::string> command = spawn.argv;
    emulated(command, env_text);
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(spawn.input_fd >= 0 ? spawn.input_fd : in_pipe[0], STDIN_FILENO);
      ::dup2(out_pipe[1], STDOUT_FILENO);
      ::dup2(err_pipe[1], STDERR_FILENO);
      ::signal(SIGPIPE, SIG_DFL);
      if (!spawn.folder.empty() && ::chdir(spawn.folder.c_str()) != 0) ::_exit(126);
      if (spawn.umask) ::umask(*spawn.umask);
      if (spawn.address_space) {
        const rlimit limit{*spawn.address_space, *spawn.address_space};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
      }
      if (spawn.file_size) {
        const rlimit limit{*spawn.file_size, *spawn.file_size};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (in_pipe[0] >= 0) ::close(in_pipe[0]);
    to_child_ = in_pipe[1];
    from_[0] = out_pipe[0];
    from_[1] = err_pipe[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      finish();
    }
    for (int fd : {to_child_, from_[0], from_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // Writes to the child's standard input, collecting its output meanwhile.
  void write_input(std::string_view text) {
    while (!text.empty() && to_child_ >= 0) {
      if (!pump(text)) break;
    }
  }
  // Closes the child's standard input: the end of input.
  void close_input() {
    if (to_child_ >= 0) ::close(to_child_);
    to_child_ = -1;
  }
  // Collects output until standard output holds `text`; false when the child ended or the
  // deadline passed first.
  bool await_output(std::string_view text,
                    std::chrono::seconds deadline = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (outcome_.out.find(text) == std::string::npos) {
      if (from_[0] < 0 || std::chrono::steady_clock::now() > until) return false;
      std::string_view nothing;
      pump(nothing, 100);
    }
    return true;
  }
  // Feeds what is left of `input`, closes it, collects all output and waits for the end. A
  // child still running after the deadline is killed (status 128 + 9).
  Outcome finish(std::string_view input = {},
                 std::chrono::seconds deadline = std::chrono::seconds(120)) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!input.empty() && to_child_ >= 0 && std::chrono::steady_clock::now() < until) {
      pump(input, 100);
    }
    close_input();
    while ((from_[0] >= 0 || from_[1] >= 0) && std::chrono::steady_clock::now() < until) {
      std::string_view nothing;
      pump(nothing, 100);
    }
    if (from_[0] >= 0 || from_[1] >= 0) ::kill(pid_, SIGKILL);
    int status = 0;
    rusage usage{};
    while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    outcome_.max_rss_kib = usage.ru_maxrss;
    ended_ = true;
    if (WIFEXITED(status)) outcome_.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome_.status = 128 + WTERMSIG(status);
    return outcome_;
  }
  // What standard output holds so far.
  const std::string& output() const { return outcome_.out; }

 private:
  static bool named(const std::string& entry, std::string_view name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
  }
  // The test's environment, less the names unset and those set, then those set.
  static std::vector<std::string> environment(const Spawn& spawn) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text(*entry);
      bool drop = false;
      for (const std::string& name : spawn.unset) drop = drop || named(text, name);
      for (const std::string& set : spawn.env) {
        drop = drop || named(text, std::string_view(set).substr(0, set.find('=')));
      }
      if (!drop) result.push_back(text);
    }
    for (const std::string& set : spawn.env) result.push_back(set);
    return result;
  }
  // One round: writes some of `input` when the child takes it, reads what the child wrote.
  // False when the input can no longer be written.
  bool pump(std::string_view& input, int timeout_ms = -1) {
    const int writing = input.empty() ? -1 : to_child_;
    pollfd fds[3] = {{from_[0], POLLIN, 0}, {from_[1], POLLIN, 0}, {writing, POLLOUT, 0}};
    if (::poll(fds, 3, timeout_ms) < 0) return errno == EINTR;
    std::string* into[2] = {&outcome_.out, &outcome_.err};
    for (int i = 0; i < 2; ++i) {
      if (from_[i] < 0 || fds[i].revents == 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(from_[i], chunk, sizeof chunk);
      if (n > 0) {
        into[i]->append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(from_[i]);
        from_[i] = -1;
      }
    }
    if (writing >= 0 && fds[2].revents != 0) {
      if ((fds[2].revents & (POLLERR | POLLHUP)) != 0) {
        close_input();
        return false;
      }
      const ssize_t n = ::write(writing, input.data(), std::min<std::size_t>(input.size(), 4096));
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        close_input();
        return false;
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  bool ended_ = false;
  int to_child_ = -1;
  int from_[2] = {-1, -1};
  Outcome outcome_;
};

// Runs the child to its end with its whole input given at once.
inline Outcome run(const Spawn& spawn) {
  Child child(spawn);
  return child.finish(spawn.input);
}

}  // namespace quorvex::testing
