// SpareHelper: a job helper started ahead of the run it will hold (`ostrel-job --spare`), so that
// starting a run waits neither for a helper to be spawned nor for it to start up. The spare
// greets and then waits for its order (job_protocol.h); once ordered it is a helper like any
// other, and its socket and pid pass to the run's JobClient. Letting go of a spare that was never
// ordered ends it: it sees end of file and exits. A spare that was killed instead leaves the child
// it forked ahead to ostrel (the subreaper above it); letting go of it reaps that child too.
//
//   auto spare = SpareHelper::start(helper_path, cgroup_parent);  // ahead of time
//   // ... read its greeting from spare->socket(), then:
//   if (spare->send_order(args, {in, out, err})) auto [socket, pid] = spare->release();
//
// Thread safety: none; a spare has one owner at a time.
#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/unique_fd.h"

namespace ostrel::posixproc {

class SpareHelper {
 public:
  // A spare for runs with a cgroup under `cgroup_parent` (none: runs without one); none when no
  // helper could be spawned.
  static std::optional<SpareHelper> start(const std::string& helper_path,
                                          const std::optional<std::string>& cgroup_parent);

  SpareHelper(SpareHelper&& other) noexcept
      : socket_(std::move(other.socket_)),
        pid_(std::exchange(other.pid_, -1)),
        child_(std::move(other.child_)),
        cgroup_parent_(std::move(other.cgroup_parent_)) {}
  SpareHelper& operator=(SpareHelper&& other) noexcept {
    if (this != &other) {
      SpareHelper replaced(std::move(*this));  // let go of here
      socket_ = std::move(other.socket_);
      pid_ = std::exchange(other.pid_, -1);
      child_ = std::move(other.child_);
      cgroup_parent_ = std::move(other.cgroup_parent_);
    }
    return *this;
  }
  ~SpareHelper();

  int socket() const { return socket_.get(); }
  pid_t pid() const { return pid_; }
  // A spare holds only a run that is not a hand-off, with its cgroup (or none) where the spare's
  // is: it has made that cgroup and forked the command's side into it already.
  bool can_hold(bool keep_on_close, const std::optional<std::string>& cgroup_parent) const {
    return !keep_on_close && cgroup_parent == cgroup_parent_;
  }

  // Whether `args` (the helper's arguments after its path) fit in one order.
  static bool fits(const std::vector<std::string>& args);
  // Sends the order with the command's stdin, stdout and stderr; false when the spare is gone.
  bool send_order(const std::vector<std::string>& args, const std::array<int, 3>& streams);
  // The control socket and the helper's pid, for the JobClient that holds the run from now on
  // (the helper tells it its child).
  std::pair<base::UniqueFd, pid_t> release() {
    child_.reset();
    return {std::move(socket_), std::exchange(pid_, -1)};
  }

 private:
  SpareHelper(base::UniqueFd socket, pid_t pid, base::UniqueFd child,
              std::optional<std::string> cgroup_parent)
      : socket_(std::move(socket)),
        pid_(pid),
        child_(std::move(child)),
        cgroup_parent_(std::move(cgroup_parent)) {}

  base::UniqueFd socket_;
  pid_t pid_ = -1;
  base::UniqueFd child_;  // the pidfd of the command's side the spare forked; none if not seen
  std::optional<std::string> cgroup_parent_;
};

}  // namespace ostrel::posixproc
