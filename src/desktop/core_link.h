// CoreLink: everything the desktop shell asks of the core, as one seam. The production link
// (core_link.cpp) wires the catalogue, the Runner and the bridge's command table; tests of the
// shell alone may put a fake behind it.
//
// Thread safety: `call` may be made from any thread and answers on a worker thread; the other
// operations are safe from any thread (the Runner takes its own locks).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/event_sink.h"
#include "base/result.h"
#include "desktop/tray_menu.h"
#include "runner/resume_restarts.h"

namespace ostrel::desktop {

// What the core may ask of the shell, from any thread.
struct ShellHooks {
  std::function<void()> quit_application;    // "quit_app": kill_all, then leave the event loop
  std::function<void()> before_update_exit;  // save the placement, end every process tree
  // Ends the event loop, then replaces this process with the program the user started.
  std::function<void(std::vector<std::string> args)> relaunch;
  // The arguments for the new program, as chosen by before_update_exit.
  std::function<std::vector<std::string>()> arguments;
};

class CoreLink {
 public:
  virtual ~CoreLink() = default;

  using Reply = std::function<void(base::Result<std::string>)>;

  // Handles one bridge call on the worker pool; `reply` gets the compact JSON result or the
  // message, on a worker thread.
  virtual void call(std::string command, std::string args_json, Reply reply) = 0;

  // The rows of the tray, in catalogue order (stored commands only).
  virtual std::vector<TrayRow> tray_rows() = 0;
  // A tray click on a command: stop it when active, else start it.
  virtual void tray_toggle(const std::string& id) = 0;
  virtual void stop_all() = 0;
  virtual void kill_all() = 0;

  // What the user must hear about the start (an unreadable catalogue), or empty.
  virtual std::string startup_notice() = 0;
  // The machine woke from sleep or the network changed (runner::Runner::resume_event).
  virtual void resume_event(runner::ResumeReason reason) = 0;

  virtual void start_log_pump() = 0;
  // Starts every runOnStartup command, in catalogue order; failures only show in their status.
  virtual void run_startup_commands() = 0;
};

// Resolves the data folder, loads the catalogue and creates the Runner. Events go to `sink`.
base::Result<std::unique_ptr<CoreLink>> make_core_link(std::shared_ptr<base::EventSink> sink,
                                                       ShellHooks hooks);

}  // namespace ostrel::desktop
