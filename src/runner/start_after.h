// The commands a definition starts after, as the supervisor follows them at a start: each with
// its name, or why the order cannot be followed. The catalogue refuses such an order at save;
// a file edited by hand, or a command deleted since, can still bring one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue/command_def.h"
#include "runner/exit_watcher.h"
#include "runner/run_record.h"

namespace ostrel::runner {

struct StartAfter {
  std::vector<Awaited> after;  // the definition's startAfter, in its order, with names
  // "Unknown command in start order: x" for any command along the order that names none, or
  // "Start order has a cycle: a → b → a".
  std::optional<std::string> problem;
};

// Looks up every command the start of `def` leads to, along startAfter.
StartAfter resolve_start_after(const catalogue::CommandDef& def, const FindDef& find_def);

}  // namespace ostrel::runner
