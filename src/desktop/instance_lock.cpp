/*
 * Picks one lock file path and takes an exclusive flock on it; the returned object owns the
 * descriptor, so the lock lasts as long as that object does.
 */
#include "desktop/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/system_error.h"
#include "desktop/identity.h"
#include "desktop/window_state.h"

namespace ostrel::desktop {

namespace fs = std::filesystem;

fs::path instance_lock_file() {
  std::string name = std::string(kAppId) + ".lock";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative value falls through to the data folder.
  if (runtime != nullptr && runtime[0] == '/')
    return fs::path(runtime) / name;
  return default_app_folder() / name;
}

base::Result<InstanceLock> InstanceLock::acquire(const fs::path& file) {
  std::error_code ec;
  // The error goes unread because a folder that is still missing makes open() fail, and that
  // failure is reported.
  fs::create_directories(file.parent_path(), ec);
  base::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd)
    return base::fail(base::ErrorCode::io, base::system_error_text(errno));
  // A signal can interrupt even this non-blocking call, so EINTR tries again.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR)
      continue;
    if (errno == EWOULDBLOCK)
      return base::fail(base::ErrorCode::other, std::string(kProductName) + " is already running");
    return base::fail(base::ErrorCode::io, base::system_error_text(errno));
  }
  return InstanceLock(std::move(fd));
}

}  // namespace ostrel::desktop
