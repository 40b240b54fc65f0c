// What ostrel does itself for a run whose job helper has died (killed, crashed): only the helper
// could kill the job, so without this its tree would run on unsupervised. The run's processes
// are found through the run's cgroup, whose name ostrel knows (both pids are in it), or else as
// the command's session; ostrel is a child subreaper too, so the processes the helper leaves
// behind become ostrel's children rather than init's, and the ones it kills are reaped.
//
// Thread safety: plain functions over /proc and the cgroup tree; callable from any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrel::posixproc {

struct LostJob {
  std::optional<std::string> cgroup_dir;  // the run's cgroup, when it has one
  pid_t session = -1;                     // the command's session: its direct child's pid
};

// The processes of the job that have not finished exiting, oldest first.
std::vector<pid_t> lost_job_members(const LostJob& job);

// Kills every process of the job, and has each reaped once it has ended as ostrel's child
// (helper_reaper.h); returns without waiting for that. True when the kill reached every process.
bool kill_lost_job(const LostJob& job);

// Removes the run's cgroup once nothing is left in it; true when it is gone.
bool remove_lost_job_cgroup(const LostJob& job);

}  // namespace ostrel::posixproc
