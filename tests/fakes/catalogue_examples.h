// The example command the catalogue and bridge tests share: as a definition, in its compact
// JSON form, and as the whole catalogue file that holds it alone; and the error a folder gives
// where the catalogue file goes.
#pragma once

#include <string>
#include <string_view>

#include "base/system_error.h"
#include "catalogue/command_def.h"

namespace ostrel::fakes {

inline catalogue::CommandDef postgres_def() {
  catalogue::CommandDef def;
  def.id = "5b0f6c1e-2a7d-4c3b-9e58-0d4f1a6b7c21";
  def.name = "Postgres port-forward";
  def.command = "kubectl port-forward -n data svc/postgres 5432:5432";
  def.shell = "cmd";
  def.group = "Tunnels";
  def.color = "#818cf8";
  def.auto_restart = true;
  return def;
}

constexpr std::string_view kPostgresJson =
    R"({"id":"5b0f6c1e-2a7d-4c3b-9e58-0d4f1a6b7c21","name":"Postgres port-forward",)"
    R"("command":"kubectl port-forward -n data svc/postgres 5432:5432","cwd":"","shell":"cmd",)"
    R"("group":"Tunnels","color":"#818cf8","env":"","notes":"","autoRestart":true,)"
    R"("runOnStartup":false,"inTerminal":false})";

constexpr std::string_view kPostgresFile = R"({
  "version": 1,
  "commands": [
    {
      "id": "5b0f6c1e-2a7d-4c3b-9e58-0d4f1a6b7c21",
      "name": "Postgres port-forward",
      "command": "kubectl port-forward -n data svc/postgres 5432:5432",
      "cwd": "",
      "shell": "cmd",
      "group": "Tunnels",
      "color": "#818cf8",
      "env": "",
      "notes": "",
      "autoRestart": true,
      "runOnStartup": false,
      "inTerminal": false
    }
  ]
})";

// What the system says when a folder stands where the catalogue file goes.
inline std::string folder_in_the_way() {
#ifdef _WIN32
  return base::system_error_text(5);  // ERROR_ACCESS_DENIED
#else
  return "Is a directory (os error 21)";
#endif
}

}  // namespace ostrel::fakes
