/*
 * Exposes one shared supervisor as bridge commands. Queries return its state as JSON; actions
 * answer null or the supervisor's error. Commands aimed at a single run go through with_id, which
 * reads the id before the supervisor is involved.
 */
#include "bridge/handlers_runs.h"

#include <string>
#include <utility>

#include "runner/run_record.h"

namespace ostrel::bridge {
namespace {

using runner::Supervisor;

// This is JSON text, not an empty result: ok_line inserts it unquoted, so an empty string would
// leave "ok" without a value.
constexpr const char* kNull = "null";

base::Result<std::string> null_or_error(const base::Result<void>& outcome) {
  if (!outcome)
    return std::unexpected(outcome.error());
  return kNull;
}

// A command that takes an "id" and does `work` with it.
template <typename Work>
Handler with_id(Work work) {
  // The returned handler owns `work` for as long as the table keeps it. A failed read of "id"
  // returns before `work` runs, so the lambdas passed in need no check of their own.
  return [work = std::move(work)](const Args& args) -> base::Result<std::string> {
    base::Result<std::string> id = args.string("id");
    if (!id)
      return std::unexpected(id.error());
    return work(*id);
  };
}

}  // namespace

void register_run_commands(CommandTable& table, std::shared_ptr<Supervisor> supervisor) {
  table.add("get_status", [supervisor](const Args&) -> base::Result<std::string> {
    return runner::status_list_json(supervisor->statuses());
  });
  table.add("get_logs", [supervisor](const Args&) -> base::Result<std::string> {
    return runner::logs_json(supervisor->logs());
  });
  table.add("clear_logs", with_id([supervisor](const std::string& id) -> base::Result<std::string> {
              supervisor->clear_logs(id);
              return kNull;
            }));
  // Starting can be refused, so the outcome goes through null_or_error; "stop_command" and
  // "clear_logs" have no outcome to pass on.
  table.add("start_command", with_id([supervisor](const std::string& id) {
              return null_or_error(supervisor->start(id));
            }));
  table.add("stop_command",
            with_id([supervisor](const std::string& id) -> base::Result<std::string> {
              supervisor->stop(id);
              return kNull;
            }));
  table.add("restart_command", with_id([supervisor](const std::string& id) {
              return null_or_error(supervisor->restart(id));
            }));
  // Its Args is never read, so this works even when the call's argument text could not be parsed.
  table.add("stop_all", [supervisor](const Args&) -> base::Result<std::string> {
    supervisor->stop_all();
    return kNull;
  });
  table.add("watch_usage", [supervisor](const Args& args) -> base::Result<std::string> {
    base::Result<bool> on =
        args.read<bool>("on", [](base::JsonReader& r) { return r.read_bool(); });
    // If "on" can't be read as a boolean, the usage watch stays as it was.
    if (!on)
      return std::unexpected(on.error());
    supervisor->usage().watch(*on);
    return kNull;
  });
  table.add("open_in_terminal", with_id([supervisor](const std::string& id) {
              return null_or_error(supervisor->open_in_terminal(id));
            }));
}

}  // namespace ostrel::bridge
