// CommandDef: one stored command, the only record the user creates and edits.
//
// A plain value: copied whenever it leaves the catalogue, so holders never share it.
#pragma once

#include <string>

namespace ostrel::catalogue {

struct CommandDef {
  std::string id;       // compared byte for byte; never created or checked by the core
  std::string name;     // display name
  std::string command;  // the text to run; may hold several lines
  std::string cwd;      // working folder; empty means the user's home folder
  std::string shell;    // "cmd", "powershell", "pwsh" or "direct"; anything else runs as "cmd"
  std::string group;    // group label in the page; empty means ungrouped
  std::string color;    // stored and returned unchanged
  std::string env;      // environment additions, one "KEY=value" per line
  std::string notes;    // stored and returned unchanged
  bool auto_restart = false;    // keep-alive: restart when the run ends by itself
  bool run_on_startup = false;  // start when the application starts
  bool in_terminal = false;     // run in a console window of its own

  friend bool operator==(const CommandDef&, const CommandDef&) = default;
};

}  // namespace ostrel::catalogue
