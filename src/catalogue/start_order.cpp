#include "catalogue/start_order.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace ostrel::catalogue {
namespace {

// Depth-first walk along startAfter, keeping the chain that led to the current command so that
// a command met again on it closes a cycle.
class CycleFinder {
 public:
  explicit CycleFinder(const std::vector<CommandDef>& defs) {
    // The first definition of an id is the one that counts, as everywhere in the catalogue.
    for (const CommandDef& def : defs)
      by_id_.try_emplace(def.id, &def);
  }

  const CommandDef* find(std::string_view id) const {
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
  }

  // The cycle reachable from `def`, as the chain of commands from its first to itself again;
  // empty when there is none.
  std::vector<const CommandDef*> cycle_from(const CommandDef& def) {
    if (done_.contains(def.id))
      return {};
    auto on_chain = std::find(chain_.begin(), chain_.end(), &def);
    if (on_chain != chain_.end()) {
      std::vector<const CommandDef*> cycle(on_chain, chain_.end());
      cycle.push_back(&def);
      return cycle;
    }
    chain_.push_back(&def);
    for (const std::string& next_id : def.start_after) {
      if (const CommandDef* next = find(next_id)) {
        if (auto cycle = cycle_from(*next); !cycle.empty())
          return cycle;
      }
    }
    chain_.pop_back();
    done_.insert(def.id);
    return {};
  }

 private:
  std::unordered_map<std::string_view, const CommandDef*> by_id_;
  std::vector<const CommandDef*> chain_;
  std::unordered_set<std::string_view> done_;  // commands whose whole chain has no cycle
};

}  // namespace

base::Result<void> check_start_order(const std::vector<CommandDef>& defs, std::string_view id) {
  CycleFinder finder(defs);
  const CommandDef* saved = finder.find(id);
  if (!saved)
    return {};
  for (const std::string& after : saved->start_after) {
    if (!finder.find(after))
      return base::fail(base::ErrorCode::invalid_argument,
                        "Unknown command in start order: " + after);
  }
  auto cycle = finder.cycle_from(*saved);
  if (cycle.empty())
    return {};
  std::string message = "Start order has a cycle: ";
  for (std::size_t i = 0; i < cycle.size(); ++i)
    message += (i ? " → " : "") + cycle[i]->name;
  return base::fail(base::ErrorCode::invalid_argument, message);
}

}  // namespace ostrel::catalogue
