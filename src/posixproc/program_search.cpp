#include "posixproc/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::posixproc {
namespace {

// 0 when `path` is a regular file this process may execute, else the errno to report.
int executable_file_error(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return errno;
  if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0)
    return EACCES;
  return 0;
}

}  // namespace

std::expected<std::string, int> find_program(const std::string& program, const char* path) {
  if (program.empty())
    return std::unexpected(ENOENT);
  if (program.find('/') != std::string::npos) {
    if (int error = executable_file_error(program); error != 0)
      return std::unexpected(error);
    return program;
  }
  const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  bool denied = false;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t colon = dirs.find(':', start);
    const std::string dir = dirs.substr(start, colon == std::string::npos ? colon : colon - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    const int error = executable_file_error(candidate);
    if (error == 0)
      return candidate;
    denied = denied || error == EACCES;
    if (colon == std::string::npos)
      break;
    start = colon + 1;
  }
  return std::unexpected(denied ? EACCES : ENOENT);
}

}  // namespace ostrel::posixproc
