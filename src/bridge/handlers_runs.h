// The run and log commands: "get_status", "get_logs", "clear_logs" ("id"), "start_command",
// "stop_command", "restart_command", "open_in_terminal" (each "id"), "stop_all", and
// "watch_usage" ("on": the "usage" events every 2 s, or none). Those that change nothing visible
// answer null; a refused start answers its message.
#pragma once

#include <memory>

#include "bridge/command_table.h"
#include "runner/supervisor.h"

namespace ostrel::bridge {

// The handlers share `supervisor`; pass Runner::shared_supervisor() so they keep the runner alive.
void register_run_commands(CommandTable& table, std::shared_ptr<runner::Supervisor> supervisor);

}  // namespace ostrel::bridge
