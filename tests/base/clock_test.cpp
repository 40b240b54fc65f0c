#include "base/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ostrel::base {
namespace {

TEST(NowMs, IsMillisecondsSinceTheUnixEpoch) {
  using namespace std::chrono;
  const std::int64_t before =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const std::int64_t now = now_ms();
  const std::int64_t after =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // The two clocks may round differently; a wrong epoch or unit is off by years.
  EXPECT_GE(now, before - 1000);
  EXPECT_LE(now, after + 1000);
}

}  // namespace
}  // namespace ostrel::base
