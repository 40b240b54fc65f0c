#include "posixproc/sys.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::posixproc::sys {

namespace {

// Takes an armed error, if any.
int take(std::atomic<int>& armed) {
  return armed.exchange(0);
}

}  // namespace

Faults& faults() {
  static Faults instance;
  return instance;
}

int pipe2(int fds[2], int flags) {
  if (int e = take(faults().pipe2)) {
    errno = e;
    return -1;
  }
  return ::pipe2(fds, flags);
}

int socketpair(int domain, int type, int protocol, int fds[2]) {
  if (int e = take(faults().socketpair)) {
    errno = e;
    return -1;
  }
  return ::socketpair(domain, type, protocol, fds);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
  if (int e = take(faults().posix_spawn))
    return e;
  return ::posix_spawn(pid, path, actions, attr, argv, envp);
}

ssize_t read(int fd, void* buffer, std::size_t size) {
  int left = faults().read_eintr.load();
  while (left > 0 && !faults().read_eintr.compare_exchange_weak(left, left - 1)) {
  }
  if (left > 0) {
    errno = EINTR;
    return -1;
  }
  return ::read(fd, buffer, size);
}

}  // namespace ostrel::posixproc::sys
