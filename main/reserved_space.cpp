#include "main/reserved_space.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <limits>

namespace quorvex {
namespace {

// The files with space reserved, as the signal handler reads them; -1 marks a free slot.
std::array<std::atomic<int>, 4> g_reserved = {-1, -1, -1, -1};
// Set, for good, once a signal that ends the process has cut the files.
std::atomic<bool> g_cut{false};
// How many slots are taken; only the reserving thread touches it.
int g_taken = 0;
// The actions found when the cut was installed, by signal number: the handler calls them after
// the cut, and they come back when the last reservation is released.
std::array<struct sigaction, NSIG> g_previous{};
std::array<bool, NSIG> g_installed{};

// True for the signals whose default action ends the process and that a handler can catch.
bool ends_the_process(int sig) noexcept {
  switch (sig) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
      return false;
    default:
      return true;
  }
}

// Async-signal-safe.
void cut_to_size(int fd) noexcept {
  struct stat info {};
  // Nothing can be done about a failed cut here; the checked library marks the result as one
  // to use, which a cast to void does not satisfy.
  if (::fstat(fd, &info) == 0 && ::ftruncate(fd, info.st_size) != 0) return;
}

void on_ending_signal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  // First, so that no write starts after the cut (see cut_under_way).
  g_cut.store(true);
  for (const std::atomic<int>& slot : g_reserved) {
    const int fd = slot.load();
    if (fd >= 0) cut_to_size(fd);
  }
  const struct sigaction& previous = g_previous[static_cast<std::size_t>(sig)];
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
  }
  // The process ends by the signal, as it would have without the reservation (the handler
  // before, the terminal's, ends it so too): the writes stopped, so the copy cannot go on.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);  // delivered once the handler returns, the signal being blocked until then
  errno = saved_errno;
}

void install_cut() noexcept {
  for (int sig = 1; sig < NSIG; ++sig) {
    const auto at = static_cast<std::size_t>(sig);
    g_installed[at] = false;
    if (!ends_the_process(sig)) continue;
    struct sigaction previous {};
    // The C library's own real-time signals refuse.
    if (::sigaction(sig, nullptr, &previous) != 0) continue;
    // An ignored signal ends nothing.
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) continue;
    g_previous[at] = previous;
    struct sigaction action {};
    action.sa_sigaction = on_ending_signal;
    action.sa_flags = SA_SIGINFO | (previous.sa_flags & SA_ONSTACK);
    sigfillset(&action.sa_mask);
    g_installed[at] = ::sigaction(sig, &action, nullptr) == 0;
  }
}

void uninstall_cut() noexcept {
  for (int sig = 1; sig < NSIG; ++sig) {
    const auto at = static_cast<std::size_t>(sig);
    if (!g_installed[at]) continue;
    g_installed[at] = false;
    // An action set since then (by the terminal's restore, say) stays.
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
        current.sa_sigaction == on_ending_signal) {
      ::sigaction(sig, &g_previous[at], nullptr);
    }
  }
}

bool is_reserved(int fd) noexcept {
  return std::ranges::any_of(g_reserved,
                             [fd](const std::atomic<int>& slot) { return slot.load() == fd; });
}

}  // namespace

bool reserve_space(int fd, std::uint64_t offset, std::uint64_t length) noexcept {
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (fd < 0 || offset >= kLargest || length == 0) return false;
  if (!is_reserved(fd)) {
    // The cut is in place before any space is reserved.
    std::atomic<int>* free_slot = nullptr;
    for (std::atomic<int>& slot : g_reserved) {
      if (slot.load() < 0) {
        free_slot = &slot;
        break;
      }
    }
    if (free_slot == nullptr) return false;
    free_slot->store(fd);
    if (g_taken++ == 0) install_cut();
  }
  if (length > kLargest - offset) length = kLargest - offset;
  int result = 0;
  do {
    result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                         static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool cut_under_way() noexcept {
  return g_cut.load();
}

void release_reserved(int fd) noexcept {
  for (std::atomic<int>& slot : g_reserved) {
    if (fd < 0 || slot.load() != fd) continue;
    cut_to_size(fd);
    slot.store(-1);
    if (--g_taken == 0) uninstall_cut();
  }
}

}  // namespace quorvex
