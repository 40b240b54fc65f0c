// The core's command table: the commands every front end serves, assembled in one place so the
// desktop and ostrel-bridge cannot drift apart.
//
//   bridge::CommandTable table;
//   bridge::register_core_commands(table, runner, services);
//
// The catalogue, run and update commands work on the runner; "open_data_dir" and "quit_app"
// (and the application around "install_update") belong to the front end, which provides them
// through AppServices. "resume_event" {"reason": "sleep" | "network"} is how a front end (or a
// script through ostrel-bridge) says that the machine woke up or the network changed.
//
// Thread safety: AppServices members are called on the worker that runs the command, never on
// the thread that reads calls.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"
#include "bridge/command_table.h"
#include "runner/runner.h"
#include "updater/update_host.h"

namespace ostrel::bridge {

// What the application commands ask of the front end around the core.
class AppServices {
 public:
  virtual ~AppServices() = default;

  // "open_data_dir": shows `data_dir` (the runner's, created if missing); the command's JSON
  // result, or the system's message.
  virtual base::Result<std::string> open_data_dir(const std::filesystem::path& data_dir) = 0;

  // "quit_app": begins ending the application; the call's reply ("null") still goes out.
  virtual void quit_app() = 0;

  // The application an update replaces, for "install_update"; null where the running program is
  // not what a release holds (then installing fails with a message).
  virtual std::shared_ptr<updater::UpdateHost> update_host() = 0;
};

// Registers the commands on `table`. The handlers keep `runner` and `services` alive.
void register_core_commands(CommandTable& table, std::shared_ptr<runner::Runner> runner,
                            std::shared_ptr<AppServices> services);

}  // namespace ostrel::bridge
