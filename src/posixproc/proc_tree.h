// Process facts read from /proc: parents, start times and states, the descendants of a process,
// and the stop-then-kill sweep that ends a set of processes which may still be forking.
//
// Used by both the job helper and the host; no allocation-free guarantees (never call it in a
// child between fork and exec).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::posixproc {

// The whole of a small file such as /proc/<pid>/stat or a cgroup's cgroup.procs, in plain reads
// (the job helper links this file, and iostreams would double its size). False when it cannot
// be opened (errno tells why); `out` is then left as it was.
bool read_small_file(const std::string& path, std::string& out);

struct ProcInfo {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t session = 0;
  unsigned long long start_time = 0;  // clock ticks since boot
  char state = '?';                   // R, S, D, T, t, Z, X, ...
};

std::optional<ProcInfo> read_proc_info(pid_t pid);
std::vector<ProcInfo> read_all_procs();

// Every descendant of `root` (not `root` itself), zombies included.
std::vector<pid_t> descendants_of(pid_t root);
// The same from a scan of every process (what descendants_of falls back to).
std::vector<pid_t> descendants_by_scan(pid_t root);

// The pids ordered by start time, oldest first (pid breaks ties); pids that are gone are dropped.
std::vector<pid_t> oldest_first(const std::vector<pid_t>& pids);

// Ends every process `members` reports: stops each new one with SIGSTOP until a full pass finds
// nothing new and every member has stopped (a stopped process cannot fork), then SIGKILLs them
// all. After `limit` it kills what it has. True when no member was left running.
bool stop_and_kill(const std::function<std::vector<pid_t>()>& members,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

// Base name of the process's executable, without " (deleted)"; empty when it cannot be read.
std::string exe_base_name(pid_t pid);

}  // namespace ostrel::posixproc
