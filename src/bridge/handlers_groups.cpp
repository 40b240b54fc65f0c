/*
 * Starts or stops a whole group. Both handlers first let group_ids turn the group's name into a
 * list of ids, then give those ids to the supervisor. The list is fixed at that moment, so a
 * command that joins the group afterwards is not included.
 */
#include "bridge/handlers_groups.h"

#include <optional>
#include <string>
#include <vector>

#include "base/unicode.h"

namespace ostrel::bridge {
namespace {

// The ids of the group's commands, in list order.
base::Result<std::vector<std::string>> group_ids(runner::Runner& runner, const Args& args) {
  base::Result<std::string> group = args.string("group");
  if (!group)
    return std::unexpected(group.error());
  const std::string_view name = base::trim(*group);
  std::vector<std::string> ids;
  for (const catalogue::CommandDef& def : runner.catalogue().list_defs()) {
    // Both sides are trimmed, so a request for " web " finds commands stored under "web".
    if (base::trim(def.group) == name)
      ids.push_back(def.id);
  }
  // The empty-name test is needed as well: a blank request matches every command without a group,
  // so ids can be full and must still be refused.
  if (ids.empty() || name.empty())
    return base::fail(base::ErrorCode::not_found, "No commands in the group " + std::string(name));
  return ids;
}

}  // namespace

void register_group_commands(CommandTable& table, std::shared_ptr<runner::Runner> runner) {
  table.add("start_group", [runner](const Args& args) -> base::Result<std::string> {
    base::Result<std::vector<std::string>> ids = group_ids(*runner, args);
    if (!ids)
      return std::unexpected(ids.error());
    base::Result<void> started = runner->supervisor().start_all(*ids);
    if (!started)
      return std::unexpected(started.error());
    return std::string("null");
  });
  table.add("stop_group", [runner](const Args& args) -> base::Result<std::string> {
    base::Result<std::vector<std::string>> ids = group_ids(*runner, args);
    if (!ids)
      return std::unexpected(ids.error());
    // Stopping reads no outcome from the supervisor, so once the group is found the answer is
    // null.
    for (const std::string& id : *ids)
      runner->supervisor().stop(id);
    return std::string("null");
  });
}

}  // namespace ostrel::bridge
