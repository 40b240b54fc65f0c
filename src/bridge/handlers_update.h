// The two update commands: "check_update" (no arguments; null or {"version", "notes"}) and
// "install_update" (no arguments; when it succeeds the application ends and there is no answer).
// The work is the updater's (updater/update_commands.h); both block on the network, so they
// run on the worker pool like every handler.
#pragma once

#include <memory>

#include "bridge/command_table.h"
#include "updater/settings.h"
#include "updater/update_host.h"

namespace ostrel::bridge {

// Registers both commands with the updater settings `config` (normally
// updater::builtin_updater_config()). `host` is the application around the update; without one
// (ostrel-bridge, whose executable is not what a release replaces) "install_update" fails.
void register_update_commands(CommandTable& table, updater::UpdaterConfig config,
                              std::shared_ptr<updater::UpdateHost> host);

// The same with the settings this build was made with.
void register_update_commands(CommandTable& table, std::shared_ptr<updater::UpdateHost> host);

}  // namespace ostrel::bridge
