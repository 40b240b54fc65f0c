#include "base/clock.h"

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ostrel::base {

std::int64_t now_ms() {
#ifdef _WIN32
  // 100-nanosecond ticks since 1601-01-01.
  constexpr std::int64_t kTicksPerMs = 10'000;
  constexpr std::int64_t kUnixEpochTicks = 116'444'736'000'000'000;
  FILETIME time;
  GetSystemTimePreciseAsFileTime(&time);
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  const std::int64_t ms = (ticks - kUnixEpochTicks) / kTicksPerMs;
#else
  using namespace std::chrono;
  const std::int64_t ms =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
#endif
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
