// Bytes prepared for a signal handler: what a handler writes is always one whole version of
// them, the one set last before it ran, and write_once hands them out once.
#include "platform/signal_bytes.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace quorvex {
namespace {

// A file that takes what the handlers write, read back whole.
class Written {
 public:
  Written() : file_(std::tmpfile()) {}
  Written(const Written&) = delete;
  Written& operator=(const Written&) = delete;
  ~Written() { (void)std::fclose(file_); }

  int fd() const { return ::fileno(file_); }
  std::string all() const {
    std::string bytes;
    char chunk[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd(), chunk, sizeof chunk, at);
      if (n <= 0) return bytes;
      bytes.append(chunk, static_cast<std::size_t>(n));
      at += n;
    }
  }

 private:
  std::FILE* file_;
};

TEST(SignalBytes, HoldTheBytesSetLastAndWriteOnceHandsThemOutOnce) {
  const std::string large(200 * 1024, 'L');  // more than any one terminal's sequences
  struct Step {
    const char* what;
    const char* set;  // nullptr: clear
    bool once;
    std::string written;
  };
  const std::vector<Step> steps = {
      {"a longer version", "longer bytes", false, "longer bytes"},
      {"written again", nullptr, false, ""},  // cleared: nothing
      {"a shorter one leaves nothing of the longer", "short", false, "short"},
      {"again, as often as asked", "short", false, "short"},
      {"once", "once", true, "once"},
      {"once, a second time: nothing", nullptr, true, ""},
      {"empty is none", "", false, ""},
  };
  SignalBytes bytes;
  {
    const Written none;
    EXPECT_FALSE(bytes.write_to(none.fd()));
    EXPECT_FALSE(bytes.write_once(none.fd()));
    EXPECT_EQ(none.all(), "");
  }
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.set != nullptr) {
      bytes.set(step.set);
    } else if (!step.once) {
      bytes.clear();
    }
    const Written out;
    EXPECT_EQ(step.once ? bytes.write_once(out.fd()) : bytes.write_to(out.fd()),
              !step.written.empty());
    EXPECT_EQ(out.all(), step.written);
  }
  const Written out;
  bytes.set(large);
  EXPECT_TRUE(bytes.write_to(out.fd()));
  EXPECT_EQ(out.all(), large);
}

// Each line of `all` is one of `versions`, whole; the number of lines.
std::size_t whole_lines(const std::string& all, const std::vector<std::string>& versions) {
  std::size_t lines = 0;
  for (std::size_t at = 0; at < all.size(); ++lines) {
    const std::size_t end = all.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "a torn end";
    if (end == std::string::npos) break;
    const std::string line = all.substr(at, end + 1 - at);
    EXPECT_TRUE(std::find(versions.begin(), versions.end(), line) != versions.end())
        << "line " << lines << " of " << line.size() << " bytes starts with " << line.front();
    at = end + 1;
  }
  return lines;
}

// Versions of different lengths, so that a torn one shows as a line of two letters or of the
// wrong length.
const std::vector<std::string> kVersions = {
    std::string(3000, 'a') + '\n', std::string(700, 'b') + '\n', std::string(5000, 'c') + '\n'};

SignalBytes g_changing;
int g_fd = -1;
void write_changing(int /*sig*/) {
  (void)g_changing.write_to(g_fd);
}

// A timer's signal interrupts the replacement again and again: each write is one version whole,
// never the start of one and the end of another.
TEST(SignalBytes, AHandlerThatInterruptsAChangeWritesOneWholeVersion) {
  const Written out;
  g_fd = out.fd();
  struct sigaction action {};
  action.sa_handler = write_changing;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
  const itimerval every{{0, 50}, {0, 50}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every, nullptr), 0);
  for (int i = 0; i < 30000; ++i) g_changing.set(kVersions[static_cast<std::size_t>(i % 3)]);
  const itimerval off{};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &off, nullptr), 0);
  ASSERT_EQ(::sigaction(SIGALRM, &previous, nullptr), 0);
  EXPECT_GT(whole_lines(out.all(), kVersions), 0U) << "the timer's signal never came";
}

// Enough changes to meet a slow handler most times; the thread sanitizer sees the first.
#if defined(__SANITIZE_THREAD__)
constexpr int kChanges = 20000;
#else
constexpr int kChanges = 300000;
#endif

// A handler in another thread (a worker's fault) writes while the bytes change again and again:
// it too writes one version whole, however slowly, and never one refilled under it.
TEST(SignalBytes, AHandlerInAnotherThreadWritesOneWholeVersion) {
  SignalBytes bytes;
  bytes.set(kVersions[0]);
  const Written out;
  std::atomic<bool> done{false};
  std::atomic<bool> started{false};
  std::thread writer([&] {
    while (!done.load()) {
      if (bytes.write_to(out.fd())) started.store(true);
      (void)bytes.write_once(out.fd());
    }
  });
  while (!started.load()) std::this_thread::yield();
  for (int i = 0; i < kChanges; ++i) bytes.set(kVersions[static_cast<std::size_t>(i % 3)]);
  done.store(true);
  writer.join();
  EXPECT_GT(whole_lines(out.all(), kVersions), 0U);
}

}  // namespace
}  // namespace quorvex
