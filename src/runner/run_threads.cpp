#include "runner/run_threads.h"

#include "base/detached_thread.h"

namespace ostrel::runner {

void RunThreads::spawn(std::move_only_function<void()> body) {
  std::shared_ptr<Count> count = count_;
  {
    std::lock_guard lock(count->mutex);
    ++count->running;
  }
  auto finished = [count] {
    std::lock_guard lock(count->mutex);
    --count->running;
    count->cv.notify_all();
  };
  try {
    base::start_detached([body = std::move(body), finished]() mutable {
      body();
      body = nullptr;  // let go of what the run held before it counts as ended
      finished();
    });
  } catch (...) {
    finished();
    throw;
  }
}

bool RunThreads::wait_all(std::chrono::milliseconds timeout) {
  std::unique_lock lock(count_->mutex);
  return count_->cv.wait_for(lock, timeout, [&] { return count_->running == 0; });
}

}  // namespace ostrel::runner
