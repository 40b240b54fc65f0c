// The start order of commands: each definition's `startAfter` lists the ids of the commands that
// must be ready before it starts. The checks here keep a saved order startable.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.h"
#include "catalogue/command_def.h"

namespace ostrel::catalogue {

// Checks the order as `defs` would stand with the definition `id` saved: every id in its
// startAfter names a command ("Unknown command in start order: x"), and no chain of startAfter
// that begins at it comes back to a command already on it ("Start order has a cycle: a → b → a",
// by the commands' names). Orders among the other commands alone are not judged here: they were
// saved before.
base::Result<void> check_start_order(const std::vector<CommandDef>& defs, std::string_view id);

}  // namespace ostrel::catalogue
