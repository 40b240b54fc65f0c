// Replacing the running program on Linux, and starting it again.
//
// The new program is first written beside the old one under a hidden temporary name and flushed
// to disk (StagedProgram::create); only then is anything stopped. commit() renames it over the old
// file, so a crash leaves either the whole old or the whole new program, never a mix.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace ostrel::updater {

class StagedProgram {
 public:
  // Writes `program` beside `executable` (symbolic links followed to the real file), with the
  // executable's permission bits. Fails with a message meant for the user when the folder cannot
  // be written, as for a program installed read-only by a package manager.
  static base::Result<StagedProgram> create(const std::filesystem::path& executable,
                                            std::span<const std::uint8_t> program);

  StagedProgram(StagedProgram&& other) noexcept;
  StagedProgram& operator=(StagedProgram&&) = delete;
  StagedProgram(const StagedProgram&) = delete;
  ~StagedProgram();  // removes the staged file unless committed

  // Renames the staged file over the executable and flushes the folder.
  base::Result<void> commit();

  const std::filesystem::path& staged_path() const { return staged_; }
  const std::filesystem::path& target_path() const { return target_; }

 private:
  StagedProgram(std::filesystem::path staged, std::filesystem::path target)
      : staged_(std::move(staged)), target_(std::move(target)) {}

  std::filesystem::path staged_;
  std::filesystem::path target_;
  bool committed_ = false;
};

// The file an update replaces: the AppImage this process was started from ($APPIMAGE), else the
// running executable (/proc/self/exe).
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
