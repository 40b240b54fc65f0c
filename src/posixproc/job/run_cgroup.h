// The job helper's cgroup for its run: created under the parent the host found writable, joined
// by the command at birth (or moved in), listed, killed at once and removed when the run ends.
// The host reads and cleans up these cgroups with posixproc/cgroup.h; this is the helper's own
// side of them, without the C++ library.
#pragma once

#include <sys/types.h>

#include "posixproc/job/list.h"
#include "posixproc/job/path_text.h"

namespace ostrel::posixproc::job {

class RunCgroup {
 public:
  RunCgroup() = default;
  RunCgroup(const RunCgroup&) = delete;
  RunCgroup& operator=(const RunCgroup&) = delete;
  ~RunCgroup() { remove(); }

  // Creates `<parent>/ostrel-<owner>-run-<helper>` (the name the host's clean-up looks for);
  // false when that fails, and the run then has no cgroup.
  bool create(const char* parent, pid_t owner, pid_t helper);
  // Whether the run has its cgroup.
  bool exists() const { return !dir_.empty(); }
  // Tries to remove the directory and forgets it either way: the run goes on without a cgroup.
  void drop();

  // Forks like fork(), with the child born inside this cgroup (clone3 with CLONE_INTO_CGROUP,
  // Linux 5.7 and later), so it never has to be moved in: a move waits for the cgroup
  // subsystem's write lock, which can cost a start many milliseconds. -1 with errno when the
  // kernel refuses; the caller then forks and calls add().
  pid_t fork_into() const;
  // Moves the process into the cgroup.
  bool add(pid_t pid) const;
  // Appends the pids in cgroup.procs.
  void procs(List<pid_t>& out) const;
  // cgroup.kill: SIGKILL to every member at once (kernel 5.14 and later).
  bool kill_all() const;
  bool populated() const;
  // Removes the directory (only possible once it is empty); true when it is gone.
  bool remove();

 private:
  PathText file(const char* name) const;

  PathText dir_;
};

}  // namespace ostrel::posixproc::job
