// The few system calls whose failures tests cannot provoke from outside, behind a seam: each one
// fails once with a chosen errno when a test arms it, and otherwise passes straight through.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>

namespace ostrel::posixproc::sys {

struct Faults {
  std::atomic<int> pipe2{0};        // errno for the next pipe2
  std::atomic<int> socketpair{0};   // errno for the next socketpair
  std::atomic<int> posix_spawn{0};  // error for the next posix_spawn
  std::atomic<int> read_eintr{0};   // how many reads fail with EINTR first
};

Faults& faults();

int pipe2(int fds[2], int flags);
int socketpair(int domain, int type, int protocol, int fds[2]);
int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attr, char* const argv[], char* const envp[]);
ssize_t read(int fd, void* buffer, std::size_t size);

}  // namespace ostrel::posixproc::sys
