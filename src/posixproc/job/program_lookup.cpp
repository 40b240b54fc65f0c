#include "posixproc/job/program_lookup.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::posixproc::job {
namespace {

// 0 when `path` is a regular file this process may execute, else the errno to report.
int executable_file_error(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0)
    return errno;
  if (!S_ISREG(st.st_mode) || ::access(path, X_OK) != 0)
    return EACCES;
  return 0;
}

}  // namespace

int find_program(const char* program, const char* path, PathText& found) {
  found = PathText();
  if (*program == '\0')
    return ENOENT;
  if (::strchr(program, '/') != nullptr) {
    found.add(program);
    if (!found.fits())
      return ENAMETOOLONG;
    return executable_file_error(program);
  }
  const char* dirs = path != nullptr ? path : "/bin:/usr/bin";
  bool denied = false;
  for (const char* start = dirs;;) {
    const char* colon = ::strchr(start, ':');
    const size_t length = colon != nullptr ? static_cast<size_t>(colon - start) : ::strlen(start);
    PathText candidate;
    if (length == 0)
      candidate.add(".");
    else
      candidate.add(start, length);
    candidate.add("/").add(program);
    if (candidate.fits()) {
      const int error = executable_file_error(candidate.c_str());
      if (error == 0) {
        found = candidate;
        return 0;
      }
      denied = denied || error == EACCES;
    }
    if (colon == nullptr)
      break;
    start = colon + 1;
  }
  return denied ? EACCES : ENOENT;
}

}  // namespace ostrel::posixproc::job
