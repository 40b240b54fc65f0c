#include <unistd.h>

#include <cstdio>

#include "updater/install.h"
#include "updater/update_host.h"

namespace ostrel::updater {

base::Result<std::filesystem::path> ProcessUpdateHost::executable_path() {
  return running_executable_path();
}

std::vector<std::string> ProcessUpdateHost::arguments() {
  return running_arguments();
}

void ProcessUpdateHost::before_exit() {
  if (before_exit_)
    before_exit_();
}

base::Result<void> ProcessUpdateHost::relaunch(const std::filesystem::path& program,
                                               const std::vector<std::string>& arguments) {
  if (auto started = start_detached(program, arguments); !started)
    return std::unexpected(started.error());
  std::fflush(nullptr);
  // Other threads are still running: end without static destructors racing them.
  ::_exit(0);
}

}  // namespace ostrel::updater
