#include "posixproc/helper_reaper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel::posixproc {

namespace {

class Reaper {
 public:
  Reaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Lives as long as the process; nothing needs to stop it.
    std::thread([this] { run(); }).detach();
  }

  void add(base::UniqueFd pidfd) {
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(pidfd));
    }
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
  }

 private:
  // What the thread works on lives in the reaper, not on the thread's stack: the thread is
  // still in poll when the process exits, and the leak checker must see these as reachable.
  void run() {
    std::vector<base::UniqueFd>& waiting = waiting_;
    std::vector<pollfd>& fds = fds_;
    std::vector<base::UniqueFd>& still = still_;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        for (base::UniqueFd& fd : incoming_)
          waiting.push_back(std::move(fd));
        incoming_.clear();
      }
      fds.assign(1, pollfd{wake_.get(), POLLIN, 0});
      for (const base::UniqueFd& fd : waiting)
        fds.push_back({fd.get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0)
        continue;
      if (fds[0].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(wake_.get(), &count, sizeof count);
      }
      still.clear();
      for (std::size_t i = 0; i < waiting.size(); ++i) {
        siginfo_t info{};
        bool reaped = (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                      (::waitid(P_PIDFD, static_cast<id_t>(waiting[i].get()), &info,
                                WEXITED | WNOHANG) != 0 ||
                       info.si_pid != 0);
        if (!reaped)
          still.push_back(std::move(waiting[i]));
      }
      waiting.swap(still);
    }
  }

  base::UniqueFd wake_;
  std::mutex mutex_;
  std::vector<base::UniqueFd> incoming_;
  std::vector<base::UniqueFd> waiting_;
  std::vector<base::UniqueFd> still_;
  std::vector<pollfd> fds_;
};

}  // namespace

void reap_when_ended(base::UniqueFd pidfd) {
  static Reaper* reaper = new Reaper;  // never destroyed: its thread may outlive static teardown
  reaper->add(std::move(pidfd));
}

void let_go_of_helper(pid_t helper) {
  // The helper is our own unreaped child, so its pid cannot have been reused. (glibc 2.36
  // declares pidfd_open without C linkage, so the system call is made directly.)
  base::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, helper, 0)));
  if (pidfd) {
    siginfo_t info{};
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd.get()), &info, WEXITED | WNOHANG) == 0 &&
        info.si_pid == 0)
      reap_when_ended(std::move(pidfd));
  } else if (helper > 0) {
    while (::waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace ostrel::posixproc
