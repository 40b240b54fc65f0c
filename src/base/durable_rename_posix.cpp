/*
 * Renames with rename(2), then flushes the target's folder through a descriptor opened on it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/durable_rename.h"
#include "base/system_error.h"

namespace ostrel::base {

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

Result<void> durable_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    // Saved first, since building the error could change errno.
    const int error = errno;
    return fail(error == ENOENT ? ErrorCode::not_found : ErrorCode::io, system_error_text(error));
  }
  // A bare file name has an empty parent, which sync_folder opens as ".".
  sync_folder(to.parent_path());
  return {};
}

}  // namespace ostrel::base
