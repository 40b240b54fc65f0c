// RunThreads: the detached threads that serve runs (readers and exit watchers), counted so that
// shutdown and tests can wait until every one of them has ended.
//
// Thread safety: every member may be called from any thread. The count outlives its owner: a
// thread may drop the last reference to what started it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace ostrel::runner {

class RunThreads {
 public:
  // Runs `body` on a new detached thread; throws std::system_error when none can be made.
  void spawn(std::move_only_function<void()> body);

  // Waits (real time) until every thread has ended; false on time-out.
  bool wait_all(std::chrono::milliseconds timeout);

 private:
  struct Count {
    std::mutex mutex;
    std::condition_variable cv;
    int running = 0;
  };
  std::shared_ptr<Count> count_ = std::make_shared<Count>();
};

}  // namespace ostrel::runner
