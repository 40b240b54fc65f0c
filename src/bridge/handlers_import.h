// The import commands: "scan_folder" {"path"} and "scan_ssh_config" (no arguments). Both answer
// {"commands": [...], "problems": [...]} (importer/found_command.h) and save nothing.
#pragma once

#include "bridge/command_table.h"

namespace ostrel::bridge {

void register_import_commands(CommandTable& table);

}  // namespace ostrel::bridge
