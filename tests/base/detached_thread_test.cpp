#include "base/detached_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace ostrel::base {
namespace {

// Threads that end the moment they start are the case the Windows thread library got wrong:
// some ran another thread's body, some none, now and then the process crashed.
TEST(StartDetached, EveryThreadRunsItsOwnBodyOnceEvenWhenItEndsAtOnce) {
  constexpr int kThreads = 1000;
  // Shared with the threads: a late one must not outlive what it counts in.
  struct Tally {
    std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(kThreads);
    std::mutex mutex;
    std::condition_variable cv;
    int ended = 0;
  };
  auto tally = std::make_shared<Tally>();
  for (int i = 0; i < kThreads; ++i) {
    start_detached([tally, i] {
      tally->runs[i].fetch_add(1);
      std::lock_guard lock(tally->mutex);
      ++tally->ended;
      tally->cv.notify_all();
    });
  }
  {
    std::unique_lock lock(tally->mutex);
    ASSERT_TRUE(tally->cv.wait_for(lock, std::chrono::seconds(20),
                                   [&] { return tally->ended == kThreads; }))
        << tally->ended << " of " << kThreads << " threads ended";
  }
  for (int i = 0; i < kThreads; ++i)
    ASSERT_EQ(tally->runs[i].load(), 1) << "thread " << i;
}

}  // namespace
}  // namespace ostrel::base
