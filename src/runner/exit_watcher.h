// ExitWatcher: the body of a run's exit-watcher thread, the one place where a run ends. It waits
// for the run's direct child, keeps the command running while the rest of its tree lives
// (polling every 400 ms), lets the job go, gives the readers up to 1.5 s to deliver the run's
// last lines, and reports each of these moments as an event of the run (run_machine.h); what
// follows an end (a manual or keep-alive restart) happens inside that report, on this thread.
// Before it reports the end of a run it asks `explain` for lines that tell why it ended.
//
// Thread safety: one watcher serves every run; watch() runs on many threads at once and holds
// the run lock only to copy the run's job.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "catalogue/command_def.h"
#include "runner/done_channel.h"
#include "runner/process_host.h"
#include "runner/run_machine.h"
#include "runner/run_table.h"

namespace ostrel::runner {

// A copy of the current definition with this id, or none. Takes the catalogue's own lock.
using FindDef = std::function<std::optional<catalogue::CommandDef>(const std::string& id)>;

class ExitWatcher {
 public:
  // Hands one event of a run to the supervisor and carries out what follows from it.
  using Report = std::function<void(const std::string& id, RunInput input)>;

  // The lines that explain why a run ended (a port it needed is in use); empty for none.
  using Explain =
      std::function<std::vector<std::string>(const std::string& id, std::uint64_t token)>;

  ExitWatcher(ProcessHost& host, base::Clock& clock, RunTable& table, FindDef find_def,
              Report report, Explain explain = {})
      : host_(host),
        clock_(clock),
        table_(table),
        find_def_(std::move(find_def)),
        report_(std::move(report)),
        explain_(std::move(explain)) {}

  // Watches the run `token` of `id`, whose readers hold the senders of `done`, to its end.
  void watch(Process& process, DoneChannel& done, const std::string& id, std::uint64_t token);

 private:
  void report_lost(Process& process, const std::string& id, std::uint64_t token);
  void watch_tree(const JobHandle& job, std::optional<std::int32_t> code, const std::string& id,
                  std::uint64_t token);

  ProcessHost& host_;
  base::Clock& clock_;
  RunTable& table_;
  FindDef find_def_;
  Report report_;
  Explain explain_;
};

}  // namespace ostrel::runner
