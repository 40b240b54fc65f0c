// ManualClock: virtual time for state-machine tests. Time stands still until the test advances it;
// sleeping threads wake when it has advanced far enough. The test can wait until a number of
// threads are blocked on the clock before it moves time on, so that each step is deterministic.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>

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
    auto entry = deadlines_.insert(until);
    changed_.notify_all();
    changed_.wait(lock, [&] { return now_ >= until; });
    deadlines_.erase(entry);
    changed_.notify_all();
  }

  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  std::int64_t deadline_ms, const std::function<bool()>& done) override {
    // The waiter's own condition variable wakes it for `done`; virtual time cannot notify it, so
    // time is looked at again every millisecond of real time.
    std::multiset<std::int64_t>::iterator entry;
    {
      std::lock_guard own(mutex_);
      entry = deadlines_.insert(deadline_ms);
      changed_.notify_all();
    }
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
    {
      std::lock_guard own(mutex_);
      deadlines_.erase(entry);
      changed_.notify_all();
    }
    return result;
  }

  void advance(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    now_ += ms;
    changed_.notify_all();
  }

  // Blocks (for up to `timeout` of real time) until at least `count` threads sleep or wait on
  // this clock for a time still ahead. False on time-out.
  bool wait_for_waiters(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return waiters_locked() >= count; });
  }

  int waiters() {
    std::lock_guard lock(mutex_);
    return waiters_locked();
  }

 private:
  // Threads whose wake-up time has come count no longer, even before they have run again.
  int waiters_locked() {
    return static_cast<int>(std::distance(deadlines_.upper_bound(now_), deadlines_.end()));
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t now_;
  std::multiset<std::int64_t> deadlines_;  // of every thread asleep or waiting
};

}  // namespace ostrel::fakes
