#include "posixproc/job/files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace ostrel::posixproc::job {

bool read_small_file(const char* path, List<char>& out) {
  out.clear();
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  const int open_error = errno;
  if (fd >= 0) {
    char buf[1024];  // stack the helper keeps; these files are mostly far smaller
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
  }
  out.push('\0');
  out.truncate(out.size() - 1);
  errno = open_error;
  return fd >= 0;
}

bool write_small_file(const char* path, const char* text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const size_t length = ::strlen(text);
  ssize_t n;
  do {
    n = ::write(fd, text, length);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(length);
}

void read_numbers(const char* text, List<pid_t>& out) {
  const char* p = text;
  while (*p != '\0') {
    char* end = nullptr;
    long value = ::strtol(p, &end, 10);
    if (end == p)
      break;
    out.push(static_cast<pid_t>(value));
    p = end;
  }
}

}  // namespace ostrel::posixproc::job
