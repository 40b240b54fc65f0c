#include "posixproc/helper_spawn.h"

#include <spawn.h>

#include "base/scope_exit.h"
#include "base/spawn_attributes.h"
#include "posixproc/job_protocol.h"
#include "posixproc/sys.h"

extern char** environ;

namespace ostrel::posixproc {

std::expected<pid_t, int> spawn_helper(const std::vector<std::string>& argv,
                                       const std::array<int, 3>& streams, int socket) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const std::string& arg : argv)
    pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  base::ScopeExit free_actions([&] { posix_spawn_file_actions_destroy(&actions); });
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_adddup2(&actions, streams[static_cast<std::size_t>(fd)], fd);
  posix_spawn_file_actions_adddup2(&actions, socket, protocol::kSocketFd);
  // Everything else ostrel holds is close-on-exec already; this also covers descriptors that
  // other libraries opened without it.
  posix_spawn_file_actions_addclosefrom_np(&actions, protocol::kSocketFd + 1);

  // A session of its own: a terminal's Ctrl-C aimed at ostrel must not kill the job's keeper.
  const base::DetachedSpawnAttributes attributes;

  pid_t pid = -1;
  int rc = sys::posix_spawn(&pid, argv.front().c_str(), &actions, attributes.get(), pointers.data(),
                            environ);
  if (rc != 0)
    return std::unexpected(rc);
  return pid;
}

}  // namespace ostrel::posixproc
