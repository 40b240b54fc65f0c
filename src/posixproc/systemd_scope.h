// A cgroup of ostrel's own on a systemd desktop: asks the user's service manager (over the
// session bus) for a transient scope with Delegate=yes holding this process, so that the host
// may create one child cgroup per run there (see cgroup.h). Without delegation a desktop
// session's cgroups belong to the manager, and the runs rely on their helpers alone.
//
// Call it once at start-up, before the first PosixHost is made and before other threads depend
// on the process's cgroup. Blocks for at most `timeout_ms`.
#pragma once

#include <optional>
#include <string>

namespace ostrel::posixproc {

// Moves this process into a new transient scope "<unit_prefix>-<pid>.scope" with Delegate=yes.
// The scope's cgroup directory when that worked (its cgroup is then writable), else none: no
// session bus, no service manager on it, or the manager refused.
std::optional<std::string> move_into_delegated_scope(const std::string& unit_prefix,
                                                     int timeout_ms = 5000);

}  // namespace ostrel::posixproc
