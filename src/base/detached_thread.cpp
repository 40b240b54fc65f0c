/*
 * Starts a thread that waits at a gate until its creator has detached it, then runs the callable.
 */
#include "base/detached_thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace ostrel::base {

void start_detached(std::move_only_function<void()> body) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
  };
  // Shared, because the creator may return while the thread still uses the gate.
  auto gate = std::make_shared<Gate>();
  std::thread([gate, body = std::move(body)]() mutable {
    {
      std::unique_lock lock(gate->mutex);
      gate->cv.wait(lock, [&] { return gate->open; });
    }
    body();
  }).detach();
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->cv.notify_one();
}

}  // namespace ostrel::base
