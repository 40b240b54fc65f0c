/*
 * Maps four commands onto one shared catalogue. The three that change it read their argument first
 * and return its error before the catalogue is touched. Their outcome is the updated list, which
 * as_json turns into the reply.
 */
#include "bridge/handlers_catalogue.h"

#include <utility>

namespace ostrel::bridge {
namespace {

using catalogue::Catalogue;
using catalogue::DefList;

// Passes a refused change's error on as it is. "get_commands" doesn't need this step because
// list_defs hands over the list with no Result around it.
base::Result<std::string> as_json(const base::Result<DefList>& list) {
  if (!list)
    return std::unexpected(list.error());
  return catalogue::to_compact_json(*list);
}

}  // namespace

void register_catalogue_commands(CommandTable& table, std::shared_ptr<Catalogue> catalogue) {
  table.add("get_commands", [catalogue](const Args&) -> base::Result<std::string> {
    return catalogue::to_compact_json(catalogue->list_defs());
  });
  table.add("save_command", [catalogue](const Args& args) -> base::Result<std::string> {
    auto def = args.command_def("def");
    if (!def)
      return std::unexpected(def.error());
    return as_json(catalogue->save_def(std::move(*def)));
  });
  table.add("delete_command", [catalogue](const Args& args) -> base::Result<std::string> {
    auto id = args.string("id");
    if (!id)
      return std::unexpected(id.error());
    return as_json(catalogue->delete_def(*id));
  });
  table.add("reorder_commands", [catalogue](const Args& args) -> base::Result<std::string> {
    auto ids = args.string_list("ids");
    if (!ids)
      return std::unexpected(ids.error());
    return as_json(catalogue->reorder_defs(*ids));
  });
}

}  // namespace ostrel::bridge
