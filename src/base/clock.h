// Time in the core: whole milliseconds since the Unix epoch from the precise system clock, and the
// Clock seam through which the supervisor reads the time and sleeps, so that its state machine can
// be tested on virtual time (tests/fakes/manual_clock.h).
//
// Thread safety: every Clock operation may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace ostrel::base {

// Milliseconds since 1970-01-01 UTC; 0 for a clock set before 1970.
std::int64_t now_ms();

class Clock {
 public:
  virtual ~Clock() = default;

  virtual std::int64_t now_ms() = 0;

  // Blocks the calling thread for `ms` milliseconds of this clock's time.
  virtual void sleep_ms(std::int64_t ms) = 0;

  // Waits on `cv` (with `lock` held, as std::condition_variable::wait does) until `done()` holds
  // or the clock reaches `deadline_ms`. Returns done().
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          std::int64_t deadline_ms, const std::function<bool()>& done) = 0;
};

// The real clock: now_ms() above, sleeping on the steady clock.
class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() override;
  void sleep_ms(std::int64_t ms) override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                  std::int64_t deadline_ms, const std::function<bool()>& done) override;
};

}  // namespace ostrel::base
