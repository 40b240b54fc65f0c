// The four catalogue commands: "get_commands", "save_command" ("def"), "delete_command" ("id")
// and "reorder_commands" ("ids"). Each answers with the whole catalogue as a JSON array.
#pragma once

#include <memory>

#include "bridge/command_table.h"
#include "catalogue/catalogue.h"

namespace ostrel::bridge {

// The handlers share `catalogue`. When another object owns the catalogue (the runner), pass an
// aliasing pointer that keeps the owner alive: std::shared_ptr<Catalogue>(runner, &runner->...).
void register_catalogue_commands(CommandTable& table,
                                 std::shared_ptr<catalogue::Catalogue> catalogue);

}  // namespace ostrel::bridge
