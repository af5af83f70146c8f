#include "main/worker_thread.h"

#include <pthread.h>

#include <csignal>
#include <utility>

#include "platform/signals.h"

namespace quorvex {
namespace {

// Blocks the asynchronous signals in the calling thread while it lives; a thread started
// meanwhile keeps them blocked for good. The signals of a fault in the thread's own code stay
// open, so that a crash still ends the process through its handler.
class AsyncSignalsBlocked {
 public:
  AsyncSignalsBlocked() noexcept {
    const sigset_t blocked = asynchronous_signals();
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
  }
  AsyncSignalsBlocked(const AsyncSignalsBlocked&) = delete;
  AsyncSignalsBlocked& operator=(const AsyncSignalsBlocked&) = delete;
  ~AsyncSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_{};
};

}  // namespace

WorkerThread::WorkerThread(std::function<void()> work) {
  const AsyncSignalsBlocked blocked;
  thread_ = std::jthread(std::move(work));
}

}  // namespace quorvex
