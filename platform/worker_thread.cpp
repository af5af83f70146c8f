#include "platform/worker_thread.h"

#include <pthread.h>

#include <csignal>
#include <utility>

#include "platform/scope_guard.h"
#include "platform/signals.h"

namespace quorvex {

WorkerThread::WorkerThread(std::function<void()> work) {
  // The asynchronous signals are blocked while the thread starts, so that it keeps them blocked
  // for good; this thread has its own mask back afterwards. The signals of a fault in the
  // thread's own code stay open, so that a crash still ends the process through its handler.
  const sigset_t blocked = asynchronous_signals();
  sigset_t previous{};
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  const ScopeExit restore([&previous] { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); });
  thread_ = std::jthread(std::move(work));
}

}  // namespace quorvex
