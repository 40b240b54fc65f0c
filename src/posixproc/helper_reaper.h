// Reaps job helpers that are still finishing (killing their job, removing its cgroup) when their
// last holder lets go, so that letting go never waits; and the processes of a lost job, which
// become children of ostrel (a child subreaper) only as they and their parents in the tree end.
// One background thread, started on first use, waits on their pidfds and reaps each as it ends.
//
// Thread safety: reap_when_ended may be called from any thread.
#pragma once

#include <sys/types.h>

#include "base/unique_fd.h"

namespace ostrel::posixproc {

// Takes the pidfd of a child of this process, or of a process that becomes one once its parent
// has ended, and reaps it once it has ended as this process's child. A process reaped elsewhere
// is let go of, and so is one whose parent outlives it by a minute: that parent reaps it.
void reap_when_ended(base::UniqueFd pidfd);

// Reaps `helper`, a child of this process whose control socket was closed: now if it has ended
// already, otherwise in the background (reap_when_ended).
void let_go_of_helper(pid_t helper);

}  // namespace ostrel::posixproc
