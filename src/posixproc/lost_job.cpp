#include "posixproc/lost_job.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"
#include "posixproc/cgroup.h"
#include "posixproc/helper_reaper.h"
#include "posixproc/proc_tree.h"

namespace ostrel::posixproc {
namespace {

bool live(pid_t pid) {
  auto info = read_proc_info(pid);
  return info && info->state != 'Z' && info->state != 'X';
}

// Everything of the job, zombies included: cgroup.procs, or else the command's session.
std::vector<pid_t> all_members(const LostJob& job) {
  std::string procs;
  if (job.cgroup_dir && read_small_file(*job.cgroup_dir + "/cgroup.procs", procs)) {
    std::vector<pid_t> pids;
    std::size_t start = 0;
    while (start < procs.size()) {
      std::size_t nl = procs.find('\n', start);
      if (nl == std::string::npos)
        nl = procs.size();
      if (nl > start)
        pids.push_back(static_cast<pid_t>(std::stol(procs.substr(start, nl - start))));
      start = nl + 1;
    }
    return pids;
  }
  std::vector<pid_t> pids;
  if (job.session > 0) {
    for (const ProcInfo& info : read_all_procs()) {
      if (info.session == job.session)
        pids.push_back(info.pid);
    }
  }
  return pids;
}

}  // namespace

std::vector<pid_t> lost_job_members(const LostJob& job) {
  std::vector<pid_t> members;
  for (pid_t pid : oldest_first(all_members(job))) {
    if (live(pid))
      members.push_back(pid);
  }
  return members;
}

bool kill_lost_job(const LostJob& job) {
  // Opened before the kill, while every member is unreaped: a pidfd names its process even once
  // the pid is free again.
  std::vector<base::UniqueFd> pidfds;
  for (pid_t pid : all_members(job)) {
    base::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (pidfd)
      pidfds.push_back(std::move(pidfd));
  }
  const bool killed = (job.cgroup_dir && write_cgroup_kill(*job.cgroup_dir)) ||
                      stop_and_kill([&] { return lost_job_members(job); });
  // What ends becomes ostrel's zombie, at once or once its own parent in the tree has gone,
  // which under load can take a while: each is reaped in the background whenever that is.
  for (base::UniqueFd& pidfd : pidfds)
    reap_when_ended(std::move(pidfd));
  return killed;
}

bool remove_lost_job_cgroup(const LostJob& job) {
  return !job.cgroup_dir || ::rmdir(job.cgroup_dir->c_str()) == 0 || errno == ENOENT;
}

}  // namespace ostrel::posixproc
