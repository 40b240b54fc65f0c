#include "posixproc/spare_keeper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace ostrel::posixproc {

SpareKeeper::SpareKeeper(std::string helper_path, std::optional<std::string> cgroup_parent)
    : helper_path_(std::move(helper_path)),
      cgroup_parent_(std::move(cgroup_parent)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SpareKeeper::~SpareKeeper() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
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
  // Without a way to wake the thread, or without the thread, starts spawn their own helpers.
  if (spare_ || stopping_ || !wake_)
    return;
  want_ = true;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      want_ = false;
      return;
    }
  }
  wake();
}

std::optional<pid_t> SpareKeeper::ready_pid() {
  std::lock_guard lock(mutex_);
  return spare_ ? std::optional(spare_->pid()) : std::nullopt;
}

void SpareKeeper::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

void SpareKeeper::run() {
  // The pidfd of the spare this thread made last: readable once that spare has ended.
  base::UniqueFd watched;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (want_) {
      want_ = false;
      lock.unlock();
      std::optional<SpareHelper> made = SpareHelper::start(helper_path_, cgroup_parent_);
      lock.lock();
      if (made && !spare_ && !stopping_) {
        // Our unreaped child, so its pid cannot name another process yet.
        watched.reset(static_cast<int>(::syscall(SYS_pidfd_open, made->pid(), 0)));
        spare_ = std::move(made);
      } else if (made) {
        // Not needed after all: let go of it without holding the lock.
        lock.unlock();
        made.reset();
        lock.lock();
      }
      continue;
    }
    if (!spare_)
      watched.reset();  // taken by a start, whose run reaps it
    lock.unlock();
    pollfd fds[] = {{wake_.get(), POLLIN, 0}, {watched.get(), POLLIN, 0}};  // fd -1: not polled
    const bool ended = ::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) != 0;
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(wake_.get(), &count, sizeof count);
    lock.lock();
    // Only this thread makes spares: one still ready is the one watched.
    if (ended && spare_) {
      std::optional<SpareHelper> dead = std::move(spare_);
      spare_.reset();
      watched.reset();
      lock.unlock();
      dead.reset();  // reaps it: it has ended
      lock.lock();
    }
  }
}

}  // namespace ostrel::posixproc
