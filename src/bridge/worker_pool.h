// WorkerPool: a fixed set of threads that run posted tasks, so bridge handlers never run on the
// thread that reads calls (the GUI thread, or the stdio reader).
//
// Thread safety: post() and wait_idle() may be called from any thread. The destructor runs the
// tasks still queued, then joins the threads; do not post from a task during destruction.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel::bridge {

class WorkerPool {
 public:
  // `threads` workers (at least one). The default suits a handful of concurrent bridge calls.
  explicit WorkerPool(std::size_t threads = default_threads());
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task`; a free worker runs it. A task must not throw (exceptions would end the
  // process); CommandTable::call catches its handlers' exceptions.
  void post(std::function<void()> task);

  // Blocks until the queue is empty and no task is running.
  void wait_idle();

  static std::size_t default_threads();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;  // a task was queued, or stopping
  std::condition_variable idle_;  // a task finished
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace ostrel::bridge
