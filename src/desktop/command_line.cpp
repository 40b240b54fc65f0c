#include "desktop/command_line.h"

#include <algorithm>

#include "base/build_info.h"
#include "desktop/identity.h"

namespace ostrel::desktop {

namespace {

bool is_hiding_switch(const std::string& arg) {
  return arg == "--autostart" || arg == "--hidden";
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args, bool automation_allowed) {
  CommandLine line;
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::help;
      return line;
    }
    if (arg == "--version") {
      line.action = CommandLine::Action::version;
      return line;
    }
    if (is_hiding_switch(arg)) {
      line.hidden = true;
    } else if (arg == "--automation" && automation_allowed) {
      line.automation = true;
    } else if (arg != "--gapplication-service") {
      line.action = CommandLine::Action::usage_error;
      line.error = arg.starts_with("-") ? "unknown option " + arg : "unexpected argument " + arg;
      return line;
    }
  }
  return line;
}

std::string help_text(bool automation_allowed) {
  std::string text = std::string("Usage: ") + kProductName + " [OPTION]\n" + kTagline +
                     ".\n\n"
                     "  --autostart  start in the tray, as at login\n"
                     "  --hidden     the same as --autostart\n"
                     "  --help       show this help and exit\n"
                     "  --version    show the version and exit\n";
  if (automation_allowed)
    text += "  --automation let WebDriver drive the window (test builds)\n";
  return text;
}

std::string version_text() {
  return std::string(kProductName) + " " + base::build::kVersion;
}

std::vector<std::string> relaunch_arguments(const std::vector<std::string>& args,
                                            bool window_shown) {
  std::vector<std::string> out = args;
  if (window_shown)
    std::erase_if(out, is_hiding_switch);
  return out;
}

}  // namespace ostrel::desktop
