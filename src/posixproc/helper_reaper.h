// Reaps job helpers that are still finishing (killing their job, removing its cgroup) when their
// last holder lets go, so that letting go never waits: one background thread, started on first
// use, waits on their pidfds and reaps each as it ends.
//
// Thread safety: reap_when_ended may be called from any thread.
#pragma once

#include "base/unique_fd.h"

namespace ostrel::posixproc {

// Takes the pidfd of a child of this process and reaps that child once it has ended.
void reap_when_ended(base::UniqueFd pidfd);

}  // namespace ostrel::posixproc
