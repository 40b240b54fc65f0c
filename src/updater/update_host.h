// UpdateHost: what installing an update needs from the application around the updater.
//
// The desktop shell implements it: its before_exit saves the window placement and calls
// kill_all; tests record the calls.
//
// Thread safety: every method is called on the thread that runs "install_update", a worker
// thread, never the GUI thread.
#pragma once

#include <filesystem>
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

}  // namespace ostrel::updater
