#include "desktop/open_folder.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <system_error>
#include <thread>

#include "base/system_error.h"

extern char** environ;

namespace ostrel::desktop {

base::Result<void> open_folder(const std::filesystem::path& folder, const char* program) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    return base::fail(base::ErrorCode::io, base::system_error_text(ec.value()));

  std::string prog = program;
  std::string path = folder.string();
  char* argv[] = {prog.data(), path.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
  if (rc != 0) {
    auto code = rc == ENOENT ? base::ErrorCode::not_found : base::ErrorCode::io;
    return base::fail(code, base::system_error_text(rc));
  }
  // Not waited for; reaped when it ends so that it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace ostrel::desktop
