// Starting a job helper (ostrel-job, job_protocol.h): posix_spawn with the given standard streams
// as fds 0-2, the helper's end of its control socket as fd 3 and nothing else, in a session of
// its own, with ostrel's environment.
//
// Thread safety: a plain function; callable from any thread.
#pragma once

#include <sys/types.h>

#include <array>
#include <expected>
#include <string>
#include <vector>

namespace ostrel::posixproc {

// The helper's pid, or the error of posix_spawn. argv[0] is the helper's path.
std::expected<pid_t, int> spawn_helper(const std::vector<std::string>& argv,
                                       const std::array<int, 3>& streams, int socket);

}  // namespace ostrel::posixproc
