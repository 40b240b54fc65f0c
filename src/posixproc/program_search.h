// Finding the program a command names, the way execvp does, for the host (terminal emulators) and
// the job helper (the command itself, with the command's own PATH).
//
// Pure apart from stat(2) and access(2); safe from any thread.
#pragma once

#include <expected>
#include <string>

namespace ostrel::posixproc {

// The file execvp would run for `program`: a name with a slash as it is, otherwise the first
// regular executable file of that name in the ":"-separated folders of `path` (an empty entry is
// the current folder; "/bin:/usr/bin" when `path` is null). Fails with the errno to report:
// EACCES when a file of that name exists but cannot be run, else ENOENT.
std::expected<std::string, int> find_program(const std::string& program, const char* path);

}  // namespace ostrel::posixproc
