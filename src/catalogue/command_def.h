// CommandDef: one stored command, the only record the user creates and edits, with its JSON
// forms and the checks a definition passes before it is saved.
//
// A plain value: copied whenever it leaves the catalogue, so holders never share it.
// The functions here are pure and safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "base/result.h"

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
  // Restart once after the machine wakes or the network changes (tunnels that hang otherwise).
  bool restart_on_resume = false;
  // When a run counts as ready: "port:{n}", "line:{regex}", or empty for 1 s after it starts.
  std::string ready_when;
  // Ids of the commands that must be ready before this one starts.
  std::vector<std::string> start_after;

  friend bool operator==(const CommandDef&, const CommandDef&) = default;
};

// The JSON object with the twelve keys in their fixed order (camelCase keys), then the optional
// keys that are set.
nlohmann::ordered_json to_json(const CommandDef& def);
nlohmann::ordered_json to_json(const std::vector<CommandDef>& defs);

// Compact JSON text, as the bridge sends it; characters outside ASCII are written as UTF-8.
std::string to_compact_json(const CommandDef& def);
std::string to_compact_json(const std::vector<CommandDef>& defs);

// Reads one definition at the reader's cursor: keys in any order, absent keys take their
// defaults, unknown keys are skipped, a key given twice or a value of the wrong type fails with
// the reader's message ("duplicate field `name`", "invalid type: null, expected a string").
base::Result<CommandDef> read_command_def(base::JsonReader& reader);

// A whole text holding one definition, as the bridge's "def" argument (messages without place).
base::Result<CommandDef> command_def_from_json(std::string_view text);

// The checks and changes a definition goes through when the page saves it: trims name, command
// and group by Unicode White_Space; fails with "The command has no id" when the id is blank and
// "The command is empty" when the command is, then as check_no_nul and check_ready_when
// (catalogue/ready_when.h) do; a blank name becomes the
// first 40 code points of the trimmed command. The id and every other field stay exactly as
// received.
base::Result<CommandDef> normalise_for_save(CommandDef def);

// Fails with "The command contains a NUL character" (likewise "The folder …" and "An environment
// line …") when the text that runs holds one: the system would cut it there, so a part of what
// the user saw and saved would silently not run.
base::Result<void> check_no_nul(const CommandDef& def);

}  // namespace ostrel::catalogue
