// Reaps job helpers that are still finishing (killing their job, removing its cgroup) when their
// last holder lets go, so that letting go never waits: one background thread, started on first
// use, waits on their pidfds and reaps each as it ends.
//
// Thread safety: reap_when_ended may be called from any thread.
#pragma once

#include <sys/types.h>

#include "base/unique_fd.h"

namespace ostrel::posixproc {

// Takes the pidfd of a child of this process and reaps that child once it has ended.
void reap_when_ended(base::UniqueFd pidfd);

// Reaps `helper`, a child of this process whose control socket was closed: now if it has ended
// already, otherwise in the background (reap_when_ended).
void let_go_of_helper(pid_t helper);

}  // namespace ostrel::posixproc
