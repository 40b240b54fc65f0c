// CommandTable: the bridge's named commands and the handling of one call, independent of the
// transport (the desktop's script message handler, ostrel-bridge's stdio).
//
// A call is a name and the JSON text of its arguments object; its outcome is the result as
// compact JSON text ("null" for commands that return nothing) or one message for the user.
// Names match exactly and case-sensitively; an unknown one gives "Command {name} not found".
//
// Each group of commands registers itself from its own file, capturing what it works on;
// register_core_commands (core_commands.h) assembles all of them for the front ends:
//
//   CommandTable table;
//   register_catalogue_commands(table, catalogue);   // handlers_catalogue.h
//   register_run_commands(table, runner);            // handlers_runs.h, and so on
//
// Thread safety: fill the table before the first call; after that call() and call_on() may run
// concurrently from any thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/args.h"

namespace ostrel::bridge {

class WorkerPool;

// Reads its arguments from `args` and does the work; returns the result as compact JSON text
// or a failure whose message goes to the page unchanged.
using Handler = std::function<base::Result<std::string>(const Args& args)>;

class CommandTable {
 public:
  // Adds (or replaces) the command `name`.
  void add(std::string name, Handler handler);

  // Every command's name, in name order.
  std::vector<std::string> names() const;

  // Handles one call on the calling thread: the name, the arguments, the handler. An exception
  // from the handler becomes a failure rather than crossing the bridge.
  base::Result<std::string> call(std::string_view name, std::string_view args_json) const;

  // The same on a worker of `pool`; `done` receives the outcome on that worker.
  void call_on(WorkerPool& pool, std::string name, std::string args_json,
               std::function<void(base::Result<std::string>)> done) const;

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace ostrel::bridge
