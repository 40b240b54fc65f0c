// Every delay of supervision, in one place. All of them are measured and slept through the
// base::Clock the supervisor was given, so tests can run them on virtual time.
#pragma once

#include <algorithm>
#include <cstdint>

namespace ostrel::runner {

inline constexpr std::int64_t kLogPumpIntervalMs = 100;  // one "logs" event at most this often
inline constexpr std::int64_t kTreePollMs = 400;         // while a run's tree outlives its child
inline constexpr std::int64_t kDrainMs = 1500;           // readers may finish after the tree ends
inline constexpr std::int64_t kUptimeResetMs = 30'000;   // a run this long restarts the back-off
inline constexpr std::int64_t kReadyAfterMs = 1000;      // without readyWhen, ready after this
inline constexpr std::int64_t kReadyPollMs = 250;        // "port:{n}" is tried this often

// Seconds before keep-alive restart number `n` of a series: 2, 4, 8, 16, 32, then 60.
constexpr std::int64_t keep_alive_delay_s(std::uint32_t n) {
  return std::min<std::int64_t>(std::int64_t{2} << std::min<std::uint32_t>(n, 5), 60);
}

}  // namespace ostrel::runner
