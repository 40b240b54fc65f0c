/*
 * Applies each change to the in-memory list and writes the whole list to disk under one mutex,
 * then announces it outside that mutex. A successful save draws a turn number, and a second mutex
 * with a condition variable lets announcements out in the order of those numbers. A turn that has
 * been drawn must be announced or passed on, because later turns wait for it without a time limit.
 */
#include "catalogue/catalogue.h"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/scope_exit.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/start_order.h"

namespace ostrel::catalogue {

Catalogue::Catalogue(std::filesystem::path store_path, DefList commands,
                     std::shared_ptr<base::EventSink> events, RunControl* runs)
    : store_path_(std::move(store_path)),
      events_(std::move(events)),
      runs_(runs),
      commands_(std::move(commands)) {}

std::shared_ptr<Catalogue> Catalogue::open(std::filesystem::path store_path,
                                           std::shared_ptr<base::EventSink> events,
                                           RunControl* runs) {
  std::string notice;
  DefList loaded = load_catalogue(store_path, std::cerr, &notice);
  auto catalogue = std::make_shared<Catalogue>(std::move(store_path), std::move(loaded),
                                               std::move(events), runs);
  catalogue->load_notice_ = std::move(notice);
  return catalogue;
}

DefList Catalogue::list_defs() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::optional<CommandDef> Catalogue::find_def(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(commands_.begin(), commands_.end(),
                         [&](const CommandDef& def) { return def.id == id; });
  if (it == commands_.end())
    return std::nullopt;
  return *it;
}

base::Result<DefList> Catalogue::save_locked(std::uint64_t& turn) {
  if (auto saved = save_catalogue(store_path_, commands_); !saved)
    return std::unexpected(saved.error());
  // Drawn only after the file is written, so a failed save leaves no gap in the sequence that
  // later announcements would wait on. Since mutex_ is held, turn order is save order.
  turn = next_turn_++;
  return commands_;
}

void Catalogue::announce_in_turn(std::uint64_t turn, const DefList* list) {
  {
    std::unique_lock lock(turn_mutex_);
    // If two saves drew turns 4 and 5 while serving_ is 4, the thread with 5 sleeps here until the
    // one with 4 has raised serving_ to 5.
    turn_changed_.wait(lock, [&] { return serving_ == turn; });
  }
  // Runs at scope exit, so the turn moves on even when emit_commands throws.
  base::ScopeExit next_turn([this] {
    {
      std::lock_guard lock(turn_mutex_);
      ++serving_;
    }
    // Waiters wait for different numbers, so waking just one could pick a thread whose turn has
    // not come and leave the right one asleep.
    turn_changed_.notify_all();
  });
  if (list)
    emit_commands(*list);
}

base::Result<DefList> Catalogue::save_def(CommandDef def) {
  auto normalised = normalise_for_save(std::move(def));
  if (!normalised)
    return std::unexpected(normalised.error());
  base::Result<DefList> saved;
  std::uint64_t turn = 0;
  {
    std::lock_guard lock(mutex_);
    // The start order is judged on the list as it would stand; a refused order changes nothing.
    const std::string id = normalised->id;
    DefList changed = commands_;
    auto it = std::find_if(changed.begin(), changed.end(),
                           [&](const CommandDef& d) { return d.id == normalised->id; });
    // Moving from *normalised may empty its id, which is why the check below uses the copy taken
    // above.
    if (it != changed.end())
      *it = std::move(*normalised);
    else
      changed.push_back(std::move(*normalised));
    if (auto ok = check_start_order(changed, id); !ok)
      return std::unexpected(ok.error());
    commands_ = std::move(changed);
    saved = save_locked(turn);
  }
  if (saved)
    announce_in_turn(turn, &*saved);
  return saved;
}

base::Result<DefList> Catalogue::delete_def(const std::string& id) {
  if (runs_)
    runs_->stop(id);
  base::Result<DefList> saved;
  std::uint64_t turn = 0;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(commands_, [&](const CommandDef& d) { return d.id == id; });
    saved = save_locked(turn);
  }
  // No turn was drawn, so there is none to pass on. The run has been stopped all the same, and
  // forget is not called.
  if (!saved)
    return saved;
  {
    // Later announcements wait for this turn: pass it on even if forget throws.
    base::ScopeExit give_up_turn([&] { announce_in_turn(turn, nullptr); });
    if (runs_)
      runs_->forget(id);
    // Without this the guard would serve the turn, and the announcement below would wait for a
    // number already passed.
    give_up_turn.dismiss();
  }
  announce_in_turn(turn, &*saved);
  return saved;
}

base::Result<DefList> Catalogue::reorder_defs(const std::vector<std::string>& ids) {
  base::Result<DefList> saved;
  std::uint64_t turn = 0;
  {
    std::lock_guard lock(mutex_);
    // The position of each id's first entry; unlisted definitions sort after all of them.
    std::unordered_map<std::string_view, std::size_t> position;
    // A repeated id keeps its first position: {b, a, b} gives b 0 and a 1. The views point into
    // ids, which outlives the map.
    for (std::size_t i = 0; i < ids.size(); ++i)
      position.try_emplace(ids[i], i);
    auto key = [&](const CommandDef& def) {
      auto it = position.find(def.id);
      return it == position.end() ? std::numeric_limits<std::size_t>::max() : it->second;
    };
    // For ids {c, a} and the list a, b, c the keys are 1, max and 0, which gives c, a, b.
    std::stable_sort(commands_.begin(), commands_.end(),
                     [&](const CommandDef& a, const CommandDef& b) { return key(a) < key(b); });
    saved = save_locked(turn);
  }
  if (saved)
    announce_in_turn(turn, &*saved);
  return saved;
}

void Catalogue::emit_commands(const DefList& list) const {
  if (!events_)
    return;
  events_->emit("commands", to_compact_json(list));
  events_->request_tray_refresh();
}

}  // namespace ostrel::catalogue
