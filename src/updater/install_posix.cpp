/*
 * Finds the running program and its arguments through /proc, and starts a program either as a
 * separate process or in place of this one. What running_arguments returns fits the `arguments` of
 * both start functions, because argv_of puts the program name back in front.
 */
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

#include "base/spawn_attributes.h"
#include "base/system_error.h"
#include "updater/install.h"

extern char** environ;

namespace ostrel::updater {

namespace fs = std::filesystem;

namespace {

base::Error io_error(std::string what) {
  return base::Error{base::ErrorCode::io, std::move(what) + ": " + base::last_system_error_text()};
}

// The result borrows the characters of `program` and `arguments`, so both must stay alive and
// unchanged until the spawn or exec call is over. The casts only satisfy the C signature, as those
// calls do not write to the strings.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  // The null pointer is how spawn and exec find the end of the list.
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

base::Result<fs::path> running_executable_path() {
  std::error_code error;
  // Once the file has been unlinked, Linux appends " (deleted)" to this link's text, so the path
  // is only good while the executable is still in place.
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
  // Each argument ends in a NUL byte. "ostrel\0-a\0\0" gives "ostrel", "-a" and an empty argument,
  // which is kept; the last NUL leaves `start` at the end and adds nothing.
  while (start < text.size()) {
    const auto end = text.find('\0', start);
    arguments.push_back(text.substr(start, end - start));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  // The list is empty when the file could not be read, and erasing from an empty vector is
  // undefined.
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
  const base::DetachedSpawnAttributes attributes;

  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, hence system_error_text(status)
  // below. It does not search PATH, and the child gets this process's environment.
  const int status =
      ::posix_spawn(&pid, path.c_str(), &actions, attributes.get(), argv.data(), environ);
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
  // A successful execv does not return, so reaching this line means failure.
  return io_error("Starting " + path + " failed");
}

}  // namespace ostrel::updater
