// Bytes prepared for a signal handler: what a handler writes is always one whole version of
// them, the one set last before it ran, and write_once hands them out once.
#include "platform/signal_bytes.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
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
  // Versions of different lengths, so that a torn one shows as a line of two letters or of the
  // wrong length.
  const std::string versions[] = {std::string(3000, 'a') + '\n', std::string(700, 'b') + '\n',
                                  std::string(5000, 'c') + '\n'};
  for (int i = 0; i < 30000; ++i) g_changing.set(versions[i % 3]);
  const itimerval off{};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &off, nullptr), 0);
  ASSERT_EQ(::sigaction(SIGALRM, &previous, nullptr), 0);

  const std::string all = out.all();
  std::size_t lines = 0;
  for (std::size_t at = 0; at < all.size(); ++lines) {
    const std::size_t end = all.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(at, end + 1 - at);
    ASSERT_TRUE(line == versions[0] || line == versions[1] || line == versions[2])
        << "line " << lines << " of " << line.size() << " bytes starts with " << line.front();
    at = end + 1;
  }
  EXPECT_GT(lines, 0U) << "the timer's signal never came";
}

}  // namespace
}  // namespace quorvex
