// cgroup v2 support: finding a writable subtree for per-run cgroups, and the per-run cgroup
// itself (join, list, kill at once, remove).
//
// The host looks once for the cgroup2 mount (in /proc/self/mountinfo) and its own cgroup there;
// if it may create children there, each job helper creates one cgroup per run under it.
// Without one, jobs rely on the helper's subreaper tree alone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::posixproc {

// The directory of this process's own cgroup on the cgroup2 mount, when one is mounted.
std::optional<std::string> own_cgroup2_dir();

// own_cgroup2_dir() when a child cgroup can be created there (tried with a probe).
std::optional<std::string> writable_cgroup_parent();

// "ostrel-<owner pid>-run-<helper pid>": the name of a run's cgroup, by who made it.
std::string run_cgroup_name(pid_t owner, pid_t helper);

// The `oom_kill` count of a cgroup's memory.events text; 0 when it names none.
std::uint64_t oom_kill_count(std::string_view memory_events);

// Removes the empty run cgroups under `parent` whose helper is no longer alive (left by helpers
// that were killed before they could clean up).
void remove_stale_run_cgroups(const std::string& parent);

// cgroup.kill of the cgroup `dir`: SIGKILL to every member at once (kernel 5.14 and later).
bool write_cgroup_kill(const std::string& dir);

// One run's cgroup, created under a parent directory.
class RunCgroup {
 public:
  // Creates `<parent>/<name>`; none when that fails.
  static std::optional<RunCgroup> create(const std::string& parent, const std::string& name);

  RunCgroup(RunCgroup&&) noexcept;
  RunCgroup& operator=(RunCgroup&&) noexcept;
  RunCgroup(const RunCgroup&) = delete;
  RunCgroup& operator=(const RunCgroup&) = delete;
  ~RunCgroup();  // tries to remove the directory

  const std::string& dir() const { return dir_; }

  // Forks like fork(), with the child born inside this cgroup (clone3 with CLONE_INTO_CGROUP,
  // Linux 5.7 and later), so it never has to be moved in: a move waits for the cgroup
  // subsystem's write lock, which can cost a start many milliseconds. -1 with errno when the
  // kernel refuses; the caller then forks and calls add(). Only for single-threaded callers.
  pid_t fork_into() const;
  // Moves the process into the cgroup.
  bool add(pid_t pid) const;
  // The pids in cgroup.procs.
  std::vector<pid_t> procs() const;
  // cgroup.kill: SIGKILL to every member at once (kernel 5.14 and later).
  bool kill_all() const;
  bool populated() const;
  // Removes the directory (only possible once it is empty); true when it is gone.
  bool remove();

 private:
  explicit RunCgroup(std::string dir) : dir_(std::move(dir)) {}
  std::string dir_;
};

}  // namespace ostrel::posixproc
