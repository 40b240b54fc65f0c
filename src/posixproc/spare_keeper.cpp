#include "posixproc/spare_keeper.h"

#include <utility>

namespace ostrel::posixproc {

SpareKeeper::SpareKeeper(std::string helper_path, std::optional<std::string> cgroup_parent)
    : helper_path_(std::move(helper_path)), cgroup_parent_(std::move(cgroup_parent)) {}

SpareKeeper::~SpareKeeper() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_all();
  if (thread_.joinable())
    thread_.join();
}

std::optional<SpareHelper> SpareKeeper::take() {
  std::lock_guard lock(mutex_);
  std::optional<SpareHelper> taken = std::move(spare_);
  spare_.reset();
  return taken;
}

void SpareKeeper::want() {
  std::lock_guard lock(mutex_);
  if (spare_ || stopping_)
    return;
  want_ = true;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      want_ = false;  // without a thread, starts spawn their own helpers
      return;
    }
  }
  wanted_.notify_all();
}

std::optional<pid_t> SpareKeeper::ready_pid() {
  std::lock_guard lock(mutex_);
  return spare_ ? std::optional(spare_->pid()) : std::nullopt;
}

void SpareKeeper::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wanted_.wait(lock, [&] { return want_ || stopping_; });
    if (stopping_)
      return;
    want_ = false;
    lock.unlock();
    std::optional<SpareHelper> made = SpareHelper::start(helper_path_, cgroup_parent_);
    lock.lock();
    if (made && !spare_ && !stopping_) {
      spare_ = std::move(made);
    } else if (made) {
      // Not needed after all: let go of it without holding the lock.
      lock.unlock();
      made.reset();
      lock.lock();
    }
  }
}

}  // namespace ostrel::posixproc
