#include "posixproc/lost_job.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "base/unique_fd.h"
#include "posixproc/cgroup.h"
#include "posixproc/helper_reaper.h"
#include "posixproc/proc_tree.h"
#include "posixproc/split_text.h"

namespace ostrel::posixproc {
namespace {

bool live(pid_t pid) {
  auto info = read_proc_info(pid);
  return info && info->state != 'Z' && info->state != 'X';
}

// The process a thread belongs to; none once the thread is gone.
std::optional<pid_t> process_of_thread(pid_t tid) {
  std::string status;
  if (!read_small_file("/proc/" + std::to_string(tid) + "/status", status))
    return std::nullopt;
  const std::size_t at = status.find("\nTgid:");
  if (at == std::string::npos)
    return std::nullopt;
  return static_cast<pid_t>(std::strtol(status.c_str() + at + 6, nullptr, 10));
}

// The processes with a thread still in the run's cgroup. By thread, because cgroup.procs leaves
// out a process whose main thread has ended while another is still exiting, though that thread
// keeps the cgroup populated (and its removal refused) until it is gone.
std::optional<std::vector<pid_t>> cgroup_members(const LostJob& job) {
  std::string threads;
  if (!job.cgroup_dir || !read_small_file(*job.cgroup_dir + "/cgroup.threads", threads))
    return std::nullopt;
  std::vector<pid_t> pids;
  for (const std::string& tid : split_text(threads, '\n')) {
    std::optional<pid_t> pid = process_of_thread(static_cast<pid_t>(std::stol(tid)));
    if (pid && std::find(pids.begin(), pids.end(), *pid) == pids.end())
      pids.push_back(*pid);
  }
  return pids;
}

// The processes in the command's session, zombies included.
std::vector<pid_t> session_members(const LostJob& job) {
  std::vector<pid_t> pids;
  if (job.session > 0) {
    for (const ProcInfo& info : read_all_procs()) {
      if (info.session == job.session)
        pids.push_back(info.pid);
    }
  }
  return pids;
}

std::vector<pid_t> all_members(const LostJob& job) {
  std::optional<std::vector<pid_t>> in_cgroup = cgroup_members(job);
  return in_cgroup ? std::move(*in_cgroup) : session_members(job);
}

}  // namespace

std::vector<pid_t> lost_job_members(const LostJob& job) {
  // What is still in the cgroup has not finished exiting, even where its main thread has.
  if (std::optional<std::vector<pid_t>> in_cgroup = cgroup_members(job))
    return oldest_first(*in_cgroup);
  std::vector<pid_t> members;
  for (pid_t pid : oldest_first(session_members(job))) {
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
