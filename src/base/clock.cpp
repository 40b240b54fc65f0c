#include "base/clock.h"

#include <chrono>
#include <thread>

namespace ostrel::base {

std::int64_t now_ms() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : ms;
}

std::int64_t SystemClock::now_ms() {
  return base::now_ms();
}

void SystemClock::sleep_ms(std::int64_t ms) {
  if (ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool SystemClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             std::int64_t deadline_ms, const std::function<bool()>& done) {
  // The deadline is on the wall clock, the wait on the steady one, so that a clock change while
  // waiting neither ends the wait early nor stretches it.
  const std::int64_t remaining = deadline_ms - now_ms();
  if (remaining <= 0)
    return done();
  return cv.wait_for(lock, std::chrono::milliseconds(remaining), done);
}

}  // namespace ostrel::base
