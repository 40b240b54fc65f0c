// Catalogue: the ordered list of command definitions, kept in memory for the whole run and
// mirrored in "commands.json" after every change.
//
// Only three operations change it (save_def, delete_def, reorder_defs, one per bridge command);
// each holds the catalogue lock from the in-memory change through the end of the file write, so
// changes and their saves happen one at a time and the file always holds one complete state.
// A failed save keeps the change in memory and sends no event. Every read hands out copies.
//
// Thread safety: every member function may be called from any thread. The lock is never held
// while calling RunControl or the EventSink, so those may read the catalogue (they must not
// change it). Events of concurrent changes go out in the order the changes were saved.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_sink.h"
#include "base/result.h"
#include "catalogue/command_def.h"

namespace ostrel::catalogue {

// What deleting a definition needs from the supervisor: end its run first, drop its status and
// log afterwards. Implemented by the runner; without one there are no runs to touch.
class RunControl {
 public:
  virtual ~RunControl() = default;
  // Stops the command's run, if any. Called before the catalogue lock is taken.
  virtual void stop(const std::string& id) = 0;
  // Forgets the command's status and log unless it is still running. Called after the catalogue
  // lock is released.
  virtual void forget(const std::string& id) = 0;
};

using DefList = std::vector<CommandDef>;

class Catalogue {
 public:
  // `commands` is the list loaded from `store_path` (load_catalogue). `events` receives the
  // "commands" event and tray refresh requests; it may be null (nothing is announced).
  // `runs`, when given, must outlive the catalogue; see also set_run_control.
  Catalogue(std::filesystem::path store_path, DefList commands,
            std::shared_ptr<base::EventSink> events, RunControl* runs = nullptr);

  // Loads store_path with load_catalogue (stderr line for an unreadable file) and builds on it.
  static std::shared_ptr<Catalogue> open(std::filesystem::path store_path,
                                         std::shared_ptr<base::EventSink> events,
                                         RunControl* runs = nullptr);

  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  // Attaches the supervisor after construction (the runner owns both). Call before the catalogue
  // is shared between threads.
  void set_run_control(RunControl* runs) { runs_ = runs; }

  const std::filesystem::path& store_path() const { return store_path_; }
  // What open() has to tell the user about the file it found (load_catalogue's notice), or empty.
  const std::string& load_notice() const { return load_notice_; }

  // A copy of the whole catalogue, in order.
  DefList list_defs() const;

  // A copy of the first definition whose id equals `id` byte for byte.
  std::optional<CommandDef> find_def(std::string_view id) const;

  // normalise_for_save, then replaces the first definition with the same id in place or appends
  // it; saves, announces and returns the whole list. Fails with the normalisation or start-order
  // message (check_start_order; nothing changes) or the save's system message (the change stays
  // in memory, no event).
  base::Result<DefList> save_def(CommandDef def);

  // Stops the command, removes every definition with this id (none is fine: the unchanged list
  // is saved and announced all the same), saves, forgets the command's run, announces.
  base::Result<DefList> delete_def(const std::string& id);

  // Stable sort by the position of each id in `ids`; definitions not listed follow in their old
  // order, unknown ids are ignored. Saves and announces.
  base::Result<DefList> reorder_defs(const std::vector<std::string>& ids);

  // Sends `list` as the "commands" event (compact JSON array), then asks for a tray refresh.
  void emit_commands(const DefList& list) const;

 private:
  // Saves the current list; the caller holds mutex_. On success returns a copy for the event and
  // the save's turn to announce it.
  base::Result<DefList> save_locked(std::uint64_t& turn);

  // Announces `list` (or nothing, when null) once every earlier save has been announced, so that
  // the last "commands" event always carries the latest list even when changes race. No lock is
  // held while the sink runs.
  void announce_in_turn(std::uint64_t turn, const DefList* list);

  const std::filesystem::path store_path_;
  std::string load_notice_;  // set once by open(), before the catalogue is shared
  const std::shared_ptr<base::EventSink> events_;
  RunControl* runs_;

  mutable std::mutex mutex_;  // the catalogue lock; guards commands_ and next_turn_
  DefList commands_;
  std::uint64_t next_turn_ = 0;

  std::mutex turn_mutex_;  // guards serving_; never held while the sink runs
  std::condition_variable turn_changed_;
  std::uint64_t serving_ = 0;
};

}  // namespace ostrel::catalogue
