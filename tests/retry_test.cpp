// The one retry of interrupted and short calls, on pipes: the calls that the terminal's writes
// make, and where a signal or a slow peer really cuts a call short.
#include "platform/retry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "emulator.h"

namespace quorvex {
namespace {

// Writes all of data to fd, as the terminal layer does.
Transfer write_fd(int fd, std::string_view data) {
  return transfer_all(data.size(), [&](std::size_t done) {
    return ::write(fd, data.data() + done, data.size() - done);
  });
}

// Reads until buffer is full or the peer closes, as the file services do.
Transfer read_fd(int fd, std::string& buffer) {
  return transfer_all(buffer.size(), [&](std::size_t done) {
    return ::read(fd, buffer.data() + done, buffer.size() - done);
  });
}

// A pipe's two ends, closed on the way out.
struct Pipe {
  explicit Pipe(int flags = 0) { EXPECT_EQ(::pipe2(fds, flags | O_CLOEXEC), 0); }
  ~Pipe() {
    for (const int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void close(int end) {
    ::close(fds[end]);
    fds[end] = -1;
  }
  int fds[2] = {-1, -1};
};

// A call that moves nothing and does not fail ends the transfer with code 0 rather than
// spinning; a failure ends it with its code, after the bytes moved before it.
TEST(Retry, StopsAtNoProgressWithNoCodeAndAtAFailureWithItsCode) {
  int calls = 0;
  EXPECT_EQ(transfer_all(10, [&](std::size_t) -> ssize_t { return ++calls == 1 ? 4 : 0; }),
            (Transfer{4, 0}));
  EXPECT_EQ(calls, 2);
  calls = 0;
  EXPECT_EQ(transfer_all(10,
                         [&](std::size_t done) -> ssize_t {
                           ++calls;
                           if (calls == 2) {
                             errno = EINTR;
                             return -1;
                           }
                           if (done < 6) return 3;
                           errno = EIO;
                           return -1;
                         }),
            (Transfer{6, EIO}));
  EXPECT_EQ(calls, 4);  // 3, EINTR (made again), 3, EIO
  EXPECT_EQ(transfer_all(0, [](std::size_t) -> ssize_t { return -1; }), (Transfer{0, 0}));
}

// A non-blocking pipe with no reader takes what fits, then refuses: the bytes stored come back
// with the code of the refusal.
TEST(Retry, WriteReportsBytesStoredBeforeAFailure) {
  Pipe pipe(O_NONBLOCK);
  const int capacity = ::fcntl(pipe.fds[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const std::string data(static_cast<std::size_t>(capacity) * 3, 'p');
  EXPECT_EQ(write_fd(pipe.fds[1], data), (Transfer{static_cast<std::size_t>(capacity), EAGAIN}));
}

std::atomic<int> interruptions{0};
void count_interruption(int) {
  interruptions.fetch_add(1);
}

// Installs a SIGUSR1 handler without SA_RESTART, so blocked calls return EINTR or short.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = count_interruption;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, &old_);
  }
  ~InterruptingSignal() { ::sigaction(SIGUSR1, &old_, nullptr); }

 private:
  struct sigaction old_ {};
};

// Signals arrive while a blocking write waits for a slow reader: the write still stores all.
TEST(Retry, WriteSurvivesInterruptions) {
#if defined(__i386__)
  QUORVEX_SKIP_UNDER_EMULATOR(
      "qemu-i386 ends a sleep that the signal cuts short with a restart "
      "code of its own (513), and the test dies in it");
#endif
  Pipe pipe;
  InterruptingSignal handler;
  interruptions = 0;
  const pthread_t writer = ::pthread_self();
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    for (;;) {
      ::pthread_kill(writer, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const ssize_t n = ::read(pipe.fds[0], chunk, sizeof chunk);
      if (n <= 0) break;
      received.append(chunk, static_cast<std::size_t>(n));
    }
  });
  EXPECT_EQ(write_fd(pipe.fds[1], data), (Transfer{data.size(), 0}));
  pipe.close(1);
  reader.join();
  EXPECT_GT(interruptions.load(), 0);
  EXPECT_TRUE(received == data);
}

// Signals arrive while a read waits for data that comes in pieces: the read fills the buffer,
// and a short count comes only at the end.
TEST(Retry, ReadFillsTheBufferAcrossInterruptionsAndPieces) {
#if defined(__i386__)
  QUORVEX_SKIP_UNDER_EMULATOR(
      "qemu-i386 ends a sleep that the signal cuts short with a restart "
      "code of its own (513), and the test dies in it");
#endif
  Pipe pipe;
  InterruptingSignal handler;
  interruptions = 0;
  const pthread_t reader = ::pthread_self();
  std::thread writer([&] {
    for (int piece = 0; piece < 4; ++piece) {
      ::pthread_kill(reader, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const std::string part(128, static_cast<char>('a' + piece));
      EXPECT_EQ(::write(pipe.fds[1], part.data(), part.size()), 128);
    }
    EXPECT_EQ(::write(pipe.fds[1], "tail", 4), 4);
    pipe.close(1);
  });
  std::string buffer(512, ' ');
  EXPECT_EQ(read_fd(pipe.fds[0], buffer), (Transfer{512, 0}));
  EXPECT_EQ(buffer, std::string(128, 'a') + std::string(128, 'b') + std::string(128, 'c') +
                        std::string(128, 'd'));
  writer.join();
  EXPECT_EQ(read_fd(pipe.fds[0], buffer), (Transfer{4, 0}));
  EXPECT_EQ(buffer.substr(0, 5), "taila");
  EXPECT_GT(interruptions.load(), 0);
}

}  // namespace
}  // namespace quorvex
