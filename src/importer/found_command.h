// FoundCommand: a command a project folder or the ssh configuration already has, as a scan
// proposes it to the user. Nothing is saved by a scan; the page turns the chosen ones into
// definitions.
//
// Plain values; the functions are pure and safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace ostrel::importer {

struct FoundCommand {
  std::string name;     // the entry's own name: the script, process, service or Host
  std::string command;  // the text to run
  std::string cwd;      // the folder it runs in
  std::string group;    // the folder's name, or "Tunnels"
  std::string source;   // where it was found: "package.json", "Procfile", "compose.yaml", ...
  bool keep_alive = false;
  bool restart_on_resume = false;

  friend bool operator==(const FoundCommand&, const FoundCommand&) = default;
};

// What a scan found, and what it could not read: one message per broken file, naming the file
// and the line ("package.json: expected `,` or `}` at line 3 column 5"), while the other
// sources still count.
struct ScanResult {
  std::vector<FoundCommand> commands;
  std::vector<std::string> problems;

  void add(ScanResult other);
};

// {"commands": [{"name", "command", "cwd", "group", "source", "autoRestart",
// "restartOnResume"}, ...], "problems": ["…"]}
std::string scan_result_json(const ScanResult& result);

}  // namespace ostrel::importer
