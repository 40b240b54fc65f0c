#include "posixproc/helper_reaper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ostrel::posixproc {

namespace {

// A zombie of another parent is looked at again this often: it becomes ours once that parent ends.
constexpr auto kOrphanRecheck = std::chrono::milliseconds(20);
// How long such a zombie is looked after: a parent that has not ended by then lives on, and
// reaps it.
constexpr auto kParentsTurn = std::chrono::minutes(1);

// What became of the process behind a pidfd.
enum class Fate {
  gone,       // reaped just now, or elsewhere
  running,    // not ended: its pidfd becomes readable when it ends
  orphaning,  // ended, a zombie of a parent that has not ended yet
};

Fate look_at(int pidfd) {
  siginfo_t info{};
  if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) == 0)
    return info.si_pid != 0 ? Fate::gone : Fate::running;
  if (errno != ECHILD)
    return Fate::gone;
  // Not our child, or not yet. A signal of 0 reaches a zombie, but not a process reaped already.
  if (::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) != 0)
    return Fate::gone;
  pollfd ended{pidfd, POLLIN, 0};
  return ::poll(&ended, 1, 0) > 0 ? Fate::orphaning : Fate::running;
}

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
  struct Waiting {
    base::UniqueFd pidfd;
    std::optional<std::chrono::steady_clock::time_point> orphaned_since;
  };

  // What the thread works on lives in the reaper, not on the thread's stack: the thread is
  // still in poll when the process exits, and the leak checker must see these as reachable.
  void run() {
    std::vector<Waiting>& waiting = waiting_;
    std::vector<pollfd>& fds = fds_;
    std::vector<Waiting>& still = still_;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        for (base::UniqueFd& fd : incoming_)
          waiting.push_back({std::move(fd), std::nullopt});
        incoming_.clear();
      }
      fds.assign(1, pollfd{wake_.get(), POLLIN, 0});
      still.clear();
      bool orphans = false;
      const auto now = std::chrono::steady_clock::now();
      for (Waiting& entry : waiting) {
        const Fate fate = look_at(entry.pidfd.get());
        if (fate == Fate::gone)
          continue;
        if (fate == Fate::orphaning) {
          if (!entry.orphaned_since)
            entry.orphaned_since = now;
          if (now - *entry.orphaned_since >= kParentsTurn)
            continue;
          orphans = true;  // its pidfd stays readable: looked at again on a timer, not polled
        } else {
          fds.push_back({entry.pidfd.get(), POLLIN, 0});
        }
        still.push_back(std::move(entry));
      }
      waiting.swap(still);
      const int timeout = orphans ? static_cast<int>(kOrphanRecheck.count()) : -1;
      if (::poll(fds.data(), fds.size(), timeout) > 0 && (fds[0].revents & POLLIN)) {
        std::uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(wake_.get(), &count, sizeof count);
      }
    }
  }

  base::UniqueFd wake_;
  std::mutex mutex_;
  std::vector<base::UniqueFd> incoming_;
  std::vector<Waiting> waiting_;
  std::vector<Waiting> still_;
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
