// PendingSignal: how the log pump learns, without polling, that a line is waiting to be sent.
// Appending a line raises it; the pump waits for it, lowers it and takes the pending lines.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ostrel::runner {

class PendingSignal {
 public:
  // Called for every appended line; costs one atomic load while already raised.
  void raise() {
    if (raised_.load(std::memory_order_acquire))
      return;
    {
      std::lock_guard lock(mutex_);
      raised_.store(true, std::memory_order_release);
    }
    cv_.notify_all();
  }

  // Lowers the signal; lines appended from now on raise it again. Call before taking the
  // pending lines, so that none is taken without being seen.
  void lower() {
    std::lock_guard lock(mutex_);
    raised_.store(false, std::memory_order_release);
  }

  // Blocks until the signal is raised (true) or closed (false).
  bool wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return raised_.load(std::memory_order_acquire) || closed_; });
    return !closed_;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::atomic<bool> raised_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool closed_ = false;
};

}  // namespace ostrel::runner
