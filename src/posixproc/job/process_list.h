// What the job helper reads of its processes in /proc (parents, start times, states), the
// descendants of a process, and the stop-then-kill sweep that ends processes which may still be
// forking. The host has its own, richer copy of these in posixproc/proc_tree.h; this one does
// without the C++ library.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <time.h>

#include "posixproc/job/list.h"

namespace ostrel::posixproc::job {

struct ProcInfo {
  pid_t pid = 0;
  pid_t ppid = 0;
  unsigned long long start_time = 0;  // clock ticks since boot
  char state = '?';                   // R, S, D, T, t, Z, X, ...
};

// False when the process is gone or its stat cannot be read.
bool read_proc_info(pid_t pid, ProcInfo& info);

// Every descendant of `root` (not `root` itself), zombies included, each once.
void descendants_of(pid_t root, List<pid_t>& out);

// The processes of `pids` that are still there, oldest first (pid breaks ties).
void oldest_first(const List<pid_t>& pids, List<ProcInfo>& out);

// Milliseconds of CLOCK_MONOTONIC.
long long monotonic_ms();

bool is_stopped_or_dead(pid_t pid);

// Ends every process `members(List<pid_t>&)` lists: stops each new one with SIGSTOP until a full
// pass finds nothing new and every member has stopped (a stopped process cannot fork), then
// SIGKILLs them all. After `limit_ms` it kills what it has. True when no member was left running.
template <class Members>
bool stop_and_kill(const Members& members, long long limit_ms = 2000) {
  const long long deadline = monotonic_ms() + limit_ms;
  List<pid_t> stopped;
  List<pid_t> now;
  bool settled = false;
  while (!settled) {
    bool grew = false;
    now.clear();
    members(now);
    for (pid_t pid : now) {
      if (stopped.push_new(pid)) {
        ::kill(pid, SIGSTOP);
        grew = true;
      }
    }
    if (!grew) {
      // The signal may not have landed yet; a member still running could fork once more.
      settled = true;
      for (pid_t pid : stopped)
        settled = settled && is_stopped_or_dead(pid);
    }
    if (!settled) {
      if (monotonic_ms() >= deadline)
        break;
      timespec pause{0, 200'000};
      ::nanosleep(&pause, nullptr);
    }
  }
  // Stopped processes cannot reap their children, so no pid in the set has been reused.
  for (pid_t pid : stopped)
    ::kill(pid, SIGKILL);
  now.clear();
  members(now);
  for (pid_t pid : now)
    ::kill(pid, SIGKILL);
  return settled;
}

}  // namespace ostrel::posixproc::job
