#include "runner/start_after.h"

#include <unordered_set>

#include "catalogue/start_order.h"

namespace ostrel::runner {

StartAfter resolve_start_after(const catalogue::CommandDef& def, const FindDef& find_def) {
  StartAfter out;
  if (def.start_after.empty())
    return out;
  // Every definition the order reaches, so that the catalogue's own check can judge it whole.
  std::vector<catalogue::CommandDef> reached{def};
  std::unordered_set<std::string> seen{def.id};
  for (std::size_t i = 0; i < reached.size(); ++i) {
    const std::vector<std::string> next = reached[i].start_after;
    for (const std::string& id : next) {
      if (!seen.insert(id).second)
        continue;
      std::optional<catalogue::CommandDef> found = find_def(id);
      if (!found) {
        out.problem = "Unknown command in start order: " + id;
        return out;
      }
      reached.push_back(std::move(*found));
    }
  }
  if (base::Result<void> checked = catalogue::check_start_order(reached, def.id); !checked) {
    out.problem = checked.error().message;
    return out;
  }
  std::unordered_set<std::string> listed;
  for (const std::string& id : def.start_after) {
    if (!listed.insert(id).second)
      continue;  // named twice, waited for once
    for (const catalogue::CommandDef& other : reached) {
      if (other.id == id) {
        out.after.push_back({id, other.name});
        break;
      }
    }
  }
  return out;
}

}  // namespace ostrel::runner
