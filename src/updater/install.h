// The running program on Linux: where it is, how it was started, and starting it again.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace ostrel::updater {

// The running executable (/proc/self/exe).
base::Result<std::filesystem::path> running_executable_path();

// This process's arguments, without the program name (from /proc/self/cmdline).
std::vector<std::string> running_arguments();

// Starts `program` with `arguments` in a session of its own, with standard input, output and
// error shared and every other descriptor closed. Answers its process id; the caller may reap it
// or leave it to be adopted once this process ends.
base::Result<pid_t> start_detached(const std::filesystem::path& program,
                                   const std::vector<std::string>& arguments);

// Replaces this process's image with `program` (same process id, same standard streams). Returns
// only when that fails.
base::Error exec_program(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments);

}  // namespace ostrel::updater
