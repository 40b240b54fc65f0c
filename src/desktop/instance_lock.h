// The single-instance rule that needs no session bus: a lock file, "com.talvena.ostrel.lock" in
// $XDG_RUNTIME_DIR (else in the default data folder), locked for the life of the running
// instance. The lock goes with the process, also when it crashes, and is not inherited by the
// programs it starts.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "base/unique_fd.h"

namespace ostrel::desktop {

std::filesystem::path instance_lock_file();

class InstanceLock {
 public:
  // Takes the lock at `file` (creating the file and its folder) without waiting. When another
  // process holds it: ErrorCode::other with "ostrel is already running"; when the file cannot be
  // opened: ErrorCode::io with the system's text.
  static base::Result<InstanceLock> acquire(const std::filesystem::path& file);

 private:
  explicit InstanceLock(base::UniqueFd fd) : fd_(std::move(fd)) {}
  base::UniqueFd fd_;
};

}  // namespace ostrel::desktop
