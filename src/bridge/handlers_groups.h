// The group commands: "start_group" {"group"} starts every command of the group that is not
// active, in list order; "stop_group" {"group"} stops every active one. Groups are matched by
// their trimmed names, as the page shows them. Both answer null, or the first start failure
// after every command was tried, or "No commands in the group {name}".
#pragma once

#include <memory>

#include "bridge/command_table.h"
#include "runner/runner.h"

namespace ostrel::bridge {

void register_group_commands(CommandTable& table, std::shared_ptr<runner::Runner> runner);

}  // namespace ostrel::bridge
