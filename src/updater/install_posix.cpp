#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/system_error.h"
#include "updater/install.h"

extern char** environ;

namespace ostrel::updater {

namespace fs = std::filesystem;

namespace {

base::Error io_error(std::string what) {
  return base::Error{base::ErrorCode::io, std::move(what) + ": " + base::last_system_error_text()};
}

std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

base::Result<StagedProgram> StagedProgram::create(const fs::path& executable,
                                                  std::span<const std::uint8_t> program) {
  std::error_code error;
  const fs::path target = fs::canonical(executable, error);
  if (error) {
    return base::fail(base::ErrorCode::not_found,
                      "Cannot install the update: " + executable.string() + " cannot be found (" +
                          base::system_error_text(error.value()) + ")");
  }
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return base::fail(base::ErrorCode::invalid_argument,
                      "Cannot install the update: " + target.string() + " is not a regular file");
  }

  std::string staged =
      (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkostemp(staged.data(), O_CLOEXEC);
  if (fd < 0) {
    return base::fail(base::ErrorCode::io,
                      "Cannot install the update: ostrel cannot write to " +
                          target.parent_path().string() + " (" + base::last_system_error_text() +
                          "). If a package manager installed ostrel, update it there.");
  }
  StagedProgram result(staged, target);
  const mode_t mode = (info.st_mode & 0777) | S_IXUSR;
  if (!write_all(fd, program) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    auto failure = io_error("Cannot install the update: writing " + staged + " failed");
    ::close(fd);
    return std::unexpected(std::move(failure));
  }
  if (::close(fd) != 0)
    return std::unexpected(io_error("Cannot install the update: writing " + staged + " failed"));
  return result;
}

StagedProgram::StagedProgram(StagedProgram&& other) noexcept
    : staged_(std::move(other.staged_)),
      target_(std::move(other.target_)),
      committed_(other.committed_) {
  other.committed_ = true;  // the moved-from object owns nothing to remove
}

StagedProgram::~StagedProgram() {
  if (!committed_)
    ::unlink(staged_.c_str());
}

base::Result<void> StagedProgram::commit() {
  if (::rename(staged_.c_str(), target_.c_str()) != 0)
    return std::unexpected(io_error("Replacing " + target_.string() + " failed"));
  committed_ = true;
  // The rename itself must reach the disk too, or a crash could bring the old name back.
  const int dir = ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

base::Result<fs::path> running_executable_path() {
  if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr && appimage[0] == '/')
    return fs::path(appimage);
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    return base::fail(base::ErrorCode::io, "The running program cannot be found (" +
                                               base::system_error_text(error.value()) + ")");
  }
  return path;
}

std::vector<std::string> running_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\0', start);
    arguments.push_back(text.substr(start, end - start));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  if (!arguments.empty())
    arguments.erase(arguments.begin());
  return arguments;
}

base::Result<pid_t> start_detached(const fs::path& program,
                                   const std::vector<std::string>& arguments) {
  const std::string path = program.string();
  auto argv = argv_of(path, arguments);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The new instance must not hold this one's sockets, pipes or lock files.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int status = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) {
    return base::fail(base::ErrorCode::io,
                      "Starting " + path + " failed: " + base::system_error_text(status));
  }
  return pid;
}

base::Error exec_program(const fs::path& program, const std::vector<std::string>& arguments) {
  const std::string path = program.string();
  auto argv = argv_of(path, arguments);
  ::execv(path.c_str(), argv.data());
  return io_error("Starting " + path + " failed");
}

}  // namespace ostrel::updater
