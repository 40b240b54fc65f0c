// ManualClock: virtual time for state-machine tests. Time stands still until the test advances it;
// sleeping threads wake when it has advanced far enough. The test can wait until a number of
// threads are blocked on the clock before it moves time on, so that each step is deterministic.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/clock.h"

namespace ostrel::fakes {

class ManualClock final : public base::Clock {
 public:
  explicit ManualClock(std::int64_t start_ms = 1'735'120'000'000) : now_(start_ms) {}

  std::int64_t now_ms() override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  void sleep_ms(std::int64_t ms) override {
    std::unique_lock lock(mutex_);
    const std::int64_t until = now_ + ms;
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return now_ >= until; });
    --waiting_;
    changed_.notify_all();
  }

  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  std::int64_t deadline_ms, const std::function<bool()>& done) override {
    // The waiter's own condition variable wakes it for `done`; virtual time cannot notify it, so
    // time is looked at again every millisecond of real time.
    set_waiting(+1);
    bool result = false;
    while (true) {
      if (done()) {
        result = true;
        break;
      }
      if (now_ms() >= deadline_ms)
        break;
      cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    set_waiting(-1);
    return result;
  }

  void advance(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    now_ += ms;
    changed_.notify_all();
  }

  // Blocks (for up to `timeout` of real time) until at least `count` threads are
  // asleep or waiting on this clock. False on time-out.
  bool wait_for_waiters(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return waiting_ >= count; });
  }

  int waiters() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  void set_waiting(int delta) {
    std::lock_guard lock(mutex_);
    waiting_ += delta;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t now_;
  int waiting_ = 0;
};

}  // namespace ostrel::fakes
