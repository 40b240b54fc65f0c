// UpdateHost: what installing an update needs from the application around the updater.
//
// The desktop shell implements it: its before_exit saves the window placement and calls
// kill_all. DeferredRelaunchHost below is a ready implementation for an application with an
// event loop; tests record the calls.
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

// For an application with an event loop and a single-instance name. relaunch() remembers the new
// program and asks the loop to end; the application then calls exec_pending_relaunch() as the
// last thing before it exits, so that the new program starts only once the old one has let go of
// its name (a new instance that found it taken would hand over to the old one and end).
//
//   auto host = std::make_shared<DeferredRelaunchHost>(
//       [app] { app->before_update_exit(); }, [app] { app->quit_event_loop(); }, app->arguments());
//   ...
//   int status = app->run(argc, argv);
//   exec_pending_relaunch();  // returns at once when no update asked for a relaunch
class DeferredRelaunchHost : public UpdateHost {
 public:
  // `end_event_loop` may be called from any thread.
  DeferredRelaunchHost(std::function<void()> before_exit, std::function<void()> end_event_loop,
                       std::vector<std::string> arguments)
      : before_exit_(std::move(before_exit)),
        end_event_loop_(std::move(end_event_loop)),
        arguments_(std::move(arguments)) {}

  base::Result<std::filesystem::path> executable_path() override;
  std::vector<std::string> arguments() override { return arguments_; }
  void before_exit() override;
  base::Result<void> relaunch(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments) override;

 private:
  std::function<void()> before_exit_;
  std::function<void()> end_event_loop_;
  std::vector<std::string> arguments_;
};

// Replaces this process with the program a DeferredRelaunchHost was asked to start, if any
// (same process id and standard streams; the exit status is the new program's). Returns at once
// when there is none, and when the start fails, after writing why to standard error.
void exec_pending_relaunch();

}  // namespace ostrel::updater
