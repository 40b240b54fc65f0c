// UpdateHost: what installing an update needs from the application around the updater.
//
// The desktop shell implements it (its before_exit saves the window placement and calls
// Runner::kill_all; its relaunch lets the event loop end, so that the single-instance name is
// free, and then starts the new program, e.g. with exec_program from updater/install.h).
// ProcessUpdateHost is a plain implementation for programs without a window; tests record calls.
//
// Thread safety: every method is called on the thread that runs "install_update", a worker
// thread, never the GUI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace ostrel::updater {

class UpdateHost {
 public:
  virtual ~UpdateHost() = default;

  // The file to replace: normally running_executable_path().
  virtual base::Result<std::filesystem::path> executable_path() = 0;

  // This process's arguments without the program name, given again to the new program.
  virtual std::vector<std::string> arguments() = 0;

  // Called once the verified new program is staged beside the old one, just before it replaces
  // it; never when the update fails earlier. Saves what must survive and ends every command.
  virtual void before_exit() = 0;

  // Starts `program` (the replaced executable) with `arguments` and ends this process with status
  // 0. May return success and end the process a little later (after the event loop has ended);
  // returns a failure when the new program cannot be started.
  virtual base::Result<void> relaunch(const std::filesystem::path& program,
                                      const std::vector<std::string>& arguments) = 0;
};

// For a program without a window: the running executable and arguments; before_exit runs the
// given callback; relaunch starts the new program detached and ends this process at once with
// status 0, flushing standard output first.
class ProcessUpdateHost : public UpdateHost {
 public:
  explicit ProcessUpdateHost(std::function<void()> before_exit)
      : before_exit_(std::move(before_exit)) {}

  base::Result<std::filesystem::path> executable_path() override;
  std::vector<std::string> arguments() override;
  void before_exit() override;
  base::Result<void> relaunch(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments) override;

 private:
  std::function<void()> before_exit_;
};

}  // namespace ostrel::updater
