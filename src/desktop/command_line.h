// The options of the ostrel executable, read before anything else starts:
//
//   ostrel [--autostart | --hidden]     start (hidden: only the tray icon, or a minimized window)
//   ostrel --help | --version            print and exit 0
//
// Anything else is a usage error: the help goes to standard error and the exit status is 2.
// "--gapplication-service" is let through for D-Bus activation, and "--automation" only in
// builds that allow WebDriver.
#pragma once

#include <string>
#include <vector>

namespace ostrel::desktop {

struct CommandLine {
  enum class Action { run, help, version, usage_error };
  Action action = Action::run;
  bool hidden = false;      // "--autostart" or "--hidden"
  bool automation = false;  // "--automation"
  std::string error;        // for usage_error: what was wrong, e.g. "unknown option --x"
};

// `args` without the program name.
CommandLine parse_command_line(const std::vector<std::string>& args, bool automation_allowed);

// The options, one line each, after a usage line.
std::string help_text(bool automation_allowed);

// "ostrel 0.4.0": the product and base::build::kVersion
std::string version_text();

// The arguments for the program started after an update: those of this start, without
// "--autostart" and "--hidden" when the user was looking at the window, so that it comes back.
std::vector<std::string> relaunch_arguments(const std::vector<std::string>& args,
                                            bool window_shown);

}  // namespace ostrel::desktop
