#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/durable_rename.h"
#include "base/scope_exit.h"
#include "base/system_error.h"
#include "catalogue/catalogue_file.h"

namespace ostrel::catalogue::detail {
namespace {

std::unexpected<base::Error> io_failure(int error) {
  return base::fail(error == ENOENT ? base::ErrorCode::not_found : base::ErrorCode::io,
                    base::system_error_text(error));
}

}  // namespace

base::Result<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return io_failure(errno);
  base::ScopeExit close_fd([fd] { ::close(fd); });
  std::string content;
  char buffer[16384];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return io_failure(errno);
    if (n == 0)
      return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

base::Result<void> copy_replacing(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec)
    return io_failure(ec.value());
  return {};
}

base::Result<void> write_and_replace(const std::filesystem::path& target,
                                     const std::filesystem::path& temp, std::string_view content) {
  // The user's own mode for the file survives the save; a new file is private.
  struct stat existing {};
  mode_t mode = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                    ? existing.st_mode & 07777
                    : 0600;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return io_failure(errno);
  base::ScopeExit close_fd([&fd] {
    if (fd >= 0)
      ::close(fd);
  });
  // Also for a temporary file left by an earlier save, which keeps its own mode on open.
  if (::fchmod(fd, mode) != 0)
    return io_failure(errno);
  std::size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return io_failure(errno);
    written += static_cast<std::size_t>(n);
  }
  // On the disk before the rename, so that a crash cannot leave the new name on empty content.
  if (::fsync(fd) != 0)
    return io_failure(errno);
  int closing = fd;
  fd = -1;
  if (::close(closing) != 0)
    return io_failure(errno);
  return base::durable_rename(temp, target);
}

base::Result<void> move_replacing(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return io_failure(errno);
  return {};
}

}  // namespace ostrel::catalogue::detail
