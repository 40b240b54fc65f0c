// Job objects: the container that holds a command's whole process tree.
//
// A kill-on-close job terminates every process still inside it when its last handle closes, so
// a run's tree cannot outlive the application, however the application ends.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "winproc/unique_handle.h"

namespace ostrel::winproc {

// An anonymous job with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE; invalid when either step failed.
UniqueHandle create_kill_on_close_job();

// The first (at most) kMaxJobProcessIds live process ids of the job; none when the query fails.
inline constexpr std::size_t kMaxJobProcessIds = 64;
std::vector<std::uint32_t> job_process_ids(HANDLE job);

}  // namespace ostrel::winproc
