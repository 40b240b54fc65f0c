#include "runner/exit_watcher.h"

#include "runner/timings.h"

namespace ostrel::runner {

void ExitWatcher::watch(Process& process, DoneChannel& done, const std::string& id,
                        std::uint64_t token) {
  const std::optional<std::int32_t> code = host_.wait(process);
  report_lost(process, id, token);

  // The tree phase: the direct child has ended, others in its job may live on. The watcher's
  // own reference keeps the job open even if the record lets go of it meanwhile.
  JobHandle job;
  {
    RunTable::Locked locked = table_.lock();
    CommandRun* run = locked.find(id);
    if (run != nullptr && run->generation == token)
      job = run->job;
  }
  if (job)
    watch_tree(job, code, id, token);
  report_lost(process, id, token);  // also when it was lost during the tree phase
  // Asked before the job goes: its cgroup (and what it counted) goes with it.
  const bool oom_killed = job && host_.oom_killed(*job);
  job.reset();

  // Closing the job's last handle ends whatever is left in it.
  report_(id, RunInput(RunEvent::tree_ended, token));

  // Let the readers deliver what the run wrote last.
  done.wait_closed(clock_, clock_.now_ms() + kDrainMs);

  const std::optional<catalogue::CommandDef> def = find_def_(id);
  RunInput ended(RunEvent::run_ended, token);
  ended.keep_alive = def && def->auto_restart;
  ended.code = code;
  ended.oom_killed = oom_killed;
  if (explain_)
    ended.notes = explain_(id, token);
  report_(id, std::move(ended));
}

void ExitWatcher::report_lost(Process& process, const std::string& id, std::uint64_t token) {
  if (std::optional<std::string> why = host_.run_lost(process)) {
    RunInput lost(RunEvent::job_lost, token);
    lost.text = std::move(*why);
    report_(id, std::move(lost));
  }
}

void ExitWatcher::watch_tree(const JobHandle& job, std::optional<std::int32_t> code,
                             const std::string& id, std::uint64_t token) {
  bool first_pass = true;
  while (true) {
    std::vector<RemainingProcess> procs = host_.remaining_processes(*job);
    if (procs.empty())
      return;
    if (first_pass) {
      first_pass = false;
      const std::optional<catalogue::CommandDef> def = find_def_(id);
      {
        // A newer run owns the record: this tree is no longer the command's to announce.
        RunTable::Locked locked = table_.lock();
        CommandRun* run = locked.find(id);
        if (run == nullptr || run->generation != token)
          return;
      }
      RunInput remains(RunEvent::tree_remains, token);
      remains.code = code;
      remains.subject = def && def->shell == "direct" ? "The process" : "The shell";
      remains.remaining = std::move(procs);
      report_(id, std::move(remains));
    }
    clock_.sleep_ms(kTreePollMs);
  }
}

}  // namespace ostrel::runner
