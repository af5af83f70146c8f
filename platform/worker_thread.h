// A thread that takes none of the process's asynchronous signals, so that their handlers (the
// terminal's restore, the cut of reserved space) run in the thread that started it.
#pragma once

#include <functional>
#include <thread>

namespace quorvex {

class WorkerThread {
 public:
  // Starts `work` in a new thread; throws std::system_error when no thread can be had.
  explicit WorkerThread(std::function<void()> work);
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // Waits for the work to end.
  ~WorkerThread() = default;

 private:
  std::jthread thread_;
};

}  // namespace quorvex
