// The transition table, its cells, and every system line the supervisor writes.
#include "runner/run_machine.h"

#include <algorithm>

#include "runner/exit_reason.h"
#include "runner/timings.h"

namespace ostrel::runner {
namespace {

// One application of a cell: the record, the event, and the view that holds the run lock.
struct Step {
  RunTable::Locked& locked;
  const std::string& id;
  const RunInput& in;
  CommandRun& run;

  void line(std::string text) { locked.push_line(run, LogKind::system, std::move(text)); }
};

using Cell = RunEffects (*)(Step&);

// The stored command text on one line: every CR and every LF becomes one space.
std::string one_line(std::string text) {
  std::ranges::replace_if(
      text, [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return text;
}

std::string code_text(std::optional<std::int32_t> code) {
  return code ? std::to_string(*code) : "?";
}

// "server (pid 4242) and 2 more"
std::string remaining_text(const std::vector<RemainingProcess>& procs) {
  const RemainingProcess& first = procs.front();
  std::string text = first.name.empty() ? "pid " + std::to_string(first.pid)
                                        : first.name + " (pid " + std::to_string(first.pid) + ")";
  if (procs.size() > 1)
    text += " and " + std::to_string(procs.size() - 1) + " more";
  return text;
}

RunEffects published(std::optional<KillOrder> kill = std::nullopt) {
  RunEffects effects;
  effects.publish = true;
  effects.kill = std::move(kill);
  return effects;
}

RunEffects refused(base::ErrorCode code, std::string message) {
  RunEffects effects;
  effects.refusal = base::Error{code, std::move(message)};
  return effects;
}

std::optional<KillOrder> kill_order(const CommandRun& run) {
  if (!run.job && !run.pid)
    return std::nullopt;
  return KillOrder{run.job, run.pid};
}

// The one reset of a record for a new run; the start itself follows once the lock is released.
RunEffects begin_run(Step& s, bool reset_backoff, bool keep_alive) {
  if (reset_backoff)
    s.run.backoff = 0;
  const std::uint64_t token = s.locked.draw_token();
  s.run.generation = token;
  s.run.state = RunState::running;
  s.run.pid.reset();
  s.run.stop_requested = false;
  s.run.restart_requested = false;
  s.run.next_restart_at.reset();
  s.run.ready = false;
  s.run.ready_pattern.reset();
  s.run.waiting_for.clear();
  RunEffects effects;
  effects.start = StartOrder{token, keep_alive};
  return effects;
}

// A start that does not happen: the record ends as failed, with the reason in its log.
RunEffects fail_without_run(Step& s, const std::string& reason) {
  s.run.state = RunState::failed;
  s.run.ended_at = s.locked.now_ms();
  s.run.exit_code.reset();
  s.run.exit_reason.reset();
  s.run.next_restart_at.reset();
  s.run.waiting_for.clear();
  s.line("Failed to start: " + reason);
  return published();
}

// "stopped", "exited" or "failed": how a command that was waited for ended; no record counts as
// stopped.
std::string end_word(const CommandRun* run) {
  if (run == nullptr || run->state == RunState::idle)
    return "stopped";
  return std::string(state_name(run->state));
}

std::string before_ready(const Awaited& awaited, const std::string& how) {
  return awaited.name + " " + how + " before it was ready";
}

// --- the cells ---

RunEffects nop(Step&) {
  return {};
}

// Starts at once when every command of its startAfter is ready; waits while those that are not
// are still active (starting, running, waiting themselves); fails when one of them has ended.
RunEffects start(Step& s) {
  if (!s.in.name)
    return refused(base::ErrorCode::not_found, "Unknown command");
  if (s.in.order_problem)
    return refused(base::ErrorCode::invalid_argument, *s.in.order_problem);
  std::vector<Awaited> pending;
  for (const Awaited& awaited : s.in.after) {
    const CommandRun* other = s.locked.find(awaited.id);
    if (other != nullptr && is_ready(*other))
      continue;
    if (other == nullptr || !is_active(other->state))
      return fail_without_run(s, before_ready(awaited, end_word(other)));
    pending.push_back(awaited);
  }
  RunEffects effects = begin_run(s, true, false);
  if (pending.empty())
    return effects;
  // The token drawn stays the record's while it waits, so that nothing of an earlier run
  // touches it.
  s.run.state = RunState::waiting;
  s.run.waiting_for = std::move(pending);
  std::string names;
  for (const Awaited& awaited : s.run.waiting_for)
    names += (names.empty() ? "" : ", ") + awaited.name;
  s.line("Waiting for " + names);
  return published();
}

RunEffects refuse_waiting(Step& s) {
  const std::string name = s.in.name.value_or(s.id);
  return refused(base::ErrorCode::invalid_argument, name + " is already waiting to start");
}

// A stop while waiting cancels the start; the commands waited for run on.
RunEffects cancel_wait(Step& s) {
  s.run.generation = s.locked.draw_token();
  s.run.state = RunState::stopped;
  s.run.ended_at = s.locked.now_ms();
  s.run.exit_code.reset();
  s.run.exit_reason.reset();
  s.run.waiting_for.clear();
  s.line("Stopped");
  return published();
}

// The application is ending: the held-back start is dropped without a word.
RunEffects drop_wait(Step& s) {
  s.run.generation = s.locked.draw_token();
  s.run.state = RunState::stopped;
  s.run.stop_requested = true;
  s.run.waiting_for.clear();
  return {};
}

// One fewer to wait for; the last one lets the start go ahead.
RunEffects awaited_ready(Step& s) {
  auto& waiting = s.run.waiting_for;
  const auto erased =
      std::erase_if(waiting, [&](const Awaited& a) { return a.id == s.in.awaited; });
  if (erased == 0)
    return {};
  if (waiting.empty())
    return begin_run(s, true, false);
  return published();
}

RunEffects awaited_ended(Step& s) {
  const auto& waiting = s.run.waiting_for;
  const auto it = std::ranges::find(waiting, s.in.awaited, &Awaited::id);
  if (it == waiting.end())
    return {};
  const Awaited awaited = *it;
  return fail_without_run(s, before_ready(awaited, s.in.text));
}

RunEffects refuse_running(Step& s) {
  const std::string name = s.in.name.value_or(s.id);
  return refused(base::ErrorCode::invalid_argument, name + " is already running");
}

RunEffects stop_running(Step& s) {
  s.run.stop_requested = true;
  s.run.state = RunState::stopping;
  s.line("Stopping\xE2\x80\xA6");
  return published(kill_order(s.run));
}

// A second stop terminates the tree again, without a line.
RunEffects stop_stopping(Step& s) {
  s.run.stop_requested = true;
  return published(kill_order(s.run));
}

// The waiting keep-alive restart finds a foreign token and gives up.
RunEffects cancel_restart(Step& s) {
  s.run.generation = s.locked.draw_token();
  s.run.state = RunState::stopped;
  s.run.next_restart_at.reset();
  s.line("Auto-restart cancelled");
  return published();
}

// The stop is made in the same locked section that records the restart, so a run that ends at
// this moment is restarted all the same.
RunEffects restart_running(Step& s) {
  s.run.restart_requested = true;
  return stop_running(s);
}

RunEffects restart_stopping(Step& s) {
  s.run.restart_requested = true;
  return stop_stopping(s);
}

RunEffects kill(Step& s) {
  s.run.stop_requested = true;
  RunEffects effects;
  effects.kill = kill_order(s.run);
  return effects;
}

RunEffects forget(Step& s) {
  s.locked.erase(s.id);
  return {};
}

RunEffects record_spawned(Step& s) {
  CommandRun& run = s.run;
  // A stop that came while the process was being created keeps the record in stopping.
  if (!run.stop_requested)
    run.state = RunState::running;
  run.pid = s.in.pid;
  run.started_at = s.locked.now_ms();
  run.ended_at.reset();
  run.exit_code.reset();
  run.exit_reason.reset();
  run.next_restart_at.reset();
  run.restarts = s.in.keep_alive ? run.restarts + 1 : 0;
  run.job = s.in.job;
  run.ready = false;
  run.ready_pattern = s.in.ready_pattern;
  s.line("$ " + one_line(s.in.text));
  s.line(std::string("Started") + (s.in.in_terminal ? " in a terminal window" : "") +
         " \xC2\xB7 pid " + std::to_string(s.in.pid.value_or(0)));
  return published(run.stop_requested ? kill_order(run) : std::nullopt);
}

// Superseded while it was being created: a newer run or a cancellation owns the record.
RunEffects superseded(Step&) {
  RunEffects effects;
  effects.discard_spawned = true;
  return effects;
}

RunEffects fail_start(Step& s) {
  s.run.state = RunState::failed;
  s.run.waiting_for.clear();
  s.run.ended_at = s.locked.now_ms();
  s.run.exit_code.reset();
  s.line("Failed to start: " + s.in.text);
  return published();
}

// The line is written even for a superseded start: the attempt happened.
RunEffects note_failed_start(Step& s) {
  s.line("Failed to start: " + s.in.text);
  return published();
}

// The spawned cell has recorded the run already; nobody can watch it, so it is ended.
RunEffects fail_handover(Step& s) {
  RunEffects effects = fail_start(s);
  effects.kill = kill_order(s.run);
  effects.release = std::move(s.run.job);
  s.run.pid.reset();
  return effects;
}

// No token check: nothing of the run exists but the record.
RunEffects fail_resume(Step& s) {
  s.run.state = RunState::failed;
  s.run.waiting_for.clear();
  s.line("Failed to start: could not resume the process");
  return published();
}

// Said once per run, before its exit line; from here on its readers' lines are dropped, since
// nothing of what they still read belongs to a supervised tree.
RunEffects note_lost(Step& s) {
  if (s.run.lost_generation != s.run.generation) {
    s.run.lost_generation = s.run.generation;
    s.line(s.in.text);
  }
  return {};
}

// Announced once per run; after a stop request, or once its job was lost, the tree is being ended
// anyway.
RunEffects announce_tree(Step& s) {
  const bool ending = s.run.stop_requested || s.run.lost_generation == s.run.generation;
  if (!ending && !s.in.remaining.empty()) {
    s.run.pid = s.in.remaining.front().pid;
    s.line(s.in.subject + " exited with code " + code_text(s.in.code) + " \xC2\xB7 " +
           remaining_text(s.in.remaining) + " keeps running");
  }
  return published();
}

// Nothing of the tree is left, so its pid is no longer anyone's: a stop must not fall back to it.
RunEffects release_job(Step& s) {
  s.run.pid.reset();
  s.locked.notify_waiters();
  RunEffects effects;
  effects.release = std::move(s.run.job);
  return effects;
}

RunEffects end_run(Step& s) {
  CommandRun& run = s.run;
  const std::int64_t now = s.locked.now_ms();
  const std::int64_t uptime = run.started_at ? std::max<std::int64_t>(now - *run.started_at, 0) : 0;
  run.pid.reset();
  run.exit_code = s.in.code;
  run.exit_reason.reset();
  run.ended_at = now;
  if (run.stop_requested) {
    run.state = RunState::stopped;
    s.line("Stopped");
    RunEffects effects = published();
    if (run.restart_requested)
      effects.start = begin_run(s, true, false).start;
    return effects;
  }
  run.state = s.in.code == 0 ? RunState::exited : RunState::failed;
  s.line("Exited with code " + code_text(s.in.code));
  run.exit_reason = explain_exit(s.in.code, s.in.oom_killed);
  if (run.exit_reason)
    s.line(*run.exit_reason);
  for (const std::string& note : s.in.notes)
    s.line(note);
  if (!s.in.keep_alive)
    return published();
  const std::uint32_t n = run.started_at && uptime >= kUptimeResetMs ? 0 : run.backoff;
  const std::int64_t delay_s = keep_alive_delay_s(n);
  run.backoff = n + 1;
  run.state = RunState::restarting;
  run.next_restart_at = now + delay_s * 1000;
  s.line("Restarting in " + std::to_string(delay_s) + "s");
  RunEffects effects = published();
  effects.restart_in_ms = delay_s * 1000;
  return effects;
}

// Said once per run; a stop under way makes it moot.
RunEffects mark_ready(Step& s) {
  if (s.run.ready || s.run.stop_requested)
    return {};
  s.run.ready = true;
  s.run.ready_pattern.reset();
  s.line(s.in.text);
  return published();
}

RunEffects restart_after_backoff(Step& s) {
  return begin_run(s, false, true);
}

RunEffects abandon(Step& s) {
  s.run.state = RunState::stopped;
  return published();
}

// clang-format off
// Rows are events, columns the record's state when the event arrives.
constexpr Cell kTable[kRunEventCount][kRunStateCount] = {
  //                    idle           running          stopping          stopped        exited         failed         restarting             waiting
  /* start */          {start,         refuse_running,  refuse_running,   start,         start,         start,         start,                 refuse_waiting},
  /* stop */           {nop,           stop_running,    stop_stopping,    nop,           nop,           nop,           cancel_restart,        cancel_wait},
  /* restart */        {start,         restart_running, restart_stopping, start,         start,         start,         start,                 start},
  /* toggle */         {start,         stop_running,    stop_stopping,    start,         start,         start,         cancel_restart,        cancel_wait},
  /* kill_all */       {kill,          kill,            kill,             kill,          kill,          kill,          kill,                  drop_wait},
  /* forget */         {forget,        nop,             nop,              forget,        forget,        forget,        nop,                   nop},
  /* spawned */        {superseded,    record_spawned,  record_spawned,   superseded,    superseded,    superseded,    superseded,            superseded},
  /* spawn_failed */   {fail_start,    fail_start,      fail_start,       fail_start,    fail_start,    fail_start,    fail_start,            fail_start},
  /* resume_failed */  {fail_resume,   fail_resume,     fail_resume,      fail_resume,   fail_resume,   fail_resume,   fail_resume,           fail_resume},
  /* handover_failed */{fail_handover, fail_handover,   fail_handover,    fail_handover, fail_handover, fail_handover, fail_handover,         fail_handover},
  /* job_lost */       {nop,           note_lost,       note_lost,        nop,           nop,           nop,           nop,                   nop},
  /* tree_remains */   {nop,           announce_tree,   announce_tree,    nop,           nop,           nop,           nop,                   nop},
  /* tree_ended */     {release_job,   release_job,     release_job,      release_job,   release_job,   release_job,   release_job,           release_job},
  /* run_ended */      {nop,           end_run,         end_run,          nop,           nop,           nop,           nop,                   nop},
  /* backoff_elapsed */{nop,           nop,             nop,              nop,           nop,           nop,           restart_after_backoff, nop},
  /* abandoned */      {nop,           abandon,         nop,              nop,           nop,           nop,           nop,                   nop},
  /* ready */          {nop,           mark_ready,      nop,              nop,           nop,           nop,           nop,                   nop},
  /* awaited_ready */  {nop,           nop,             nop,              nop,           nop,           nop,           nop,                   awaited_ready},
  /* awaited_ended */  {nop,           nop,             nop,              nop,           nop,           nop,           nop,                   awaited_ended},
};

// What an event of delayed work does when its token is no longer the record's; null: the event
// carries no token. The awaited events carry none: they are applied under the same run lock as
// the change of the command waited for.
constexpr Cell kStale[kRunEventCount] = {
  /* start */ nullptr, /* stop */ nullptr, /* restart */ nullptr, /* toggle */ nullptr,
  /* kill_all */ nullptr, /* forget */ nullptr,
  /* spawned */ superseded,
  /* spawn_failed */ note_failed_start,
  /* resume_failed */ nullptr,
  /* handover_failed */ note_failed_start,
  /* job_lost */ nop, /* tree_remains */ nop, /* tree_ended */ nop, /* run_ended */ nop, /* backoff_elapsed */ nop,
  /* abandoned */ nop, /* ready */ nop,
  /* awaited_ready */ nullptr, /* awaited_ended */ nullptr,
};
// clang-format on

// Events that make a record for a command that has none; a start that is refused makes none.
bool creates_record(const RunInput& in) {
  switch (in.event) {
    case RunEvent::start:
    case RunEvent::restart:
    case RunEvent::toggle:
      return in.name.has_value() && !in.order_problem;
    case RunEvent::spawned:
    case RunEvent::spawn_failed:
    case RunEvent::resume_failed:
    case RunEvent::handover_failed:
      return true;
    default:
      return false;
  }
}

}  // namespace

RunEffects apply_run_event(RunTable::Locked& locked, const std::string& id, const RunInput& input) {
  CommandRun* run = locked.find(id);
  if (run == nullptr) {
    if (!creates_record(input)) {
      const bool a_start = input.event == RunEvent::start || input.event == RunEvent::restart ||
                           input.event == RunEvent::toggle;
      if (!a_start)
        return {};
      if (input.order_problem)
        return refused(base::ErrorCode::invalid_argument, *input.order_problem);
      return refused(base::ErrorCode::not_found, "Unknown command");
    }
    run = &locked.find_or_create(id);
  }
  Step step{locked, id, input, *run};
  const auto event = static_cast<std::size_t>(input.event);
  if (kStale[event] != nullptr && run->generation != input.token)
    return kStale[event](step);
  return kTable[event][static_cast<std::size_t>(run->state)](step);
}

std::vector<std::pair<std::string, RunEffects>> follow_waiting_starts(RunTable::Locked& locked,
                                                                      const std::string& changed) {
  std::vector<std::pair<std::string, RunEffects>> out;
  std::vector<std::string> queue{changed};
  while (!queue.empty()) {
    const std::string id = std::move(queue.back());
    queue.pop_back();
    const CommandRun* run = locked.find(id);
    RunInput input(RunEvent::awaited_ready);
    if (run == nullptr || !is_active(run->state)) {
      input.event = RunEvent::awaited_ended;
      input.text = end_word(run);
    } else if (!is_ready(*run)) {
      continue;  // still on its way: those waiting for it wait on
    }
    input.awaited = id;
    std::vector<std::string> waiters;
    for (const auto& [other_id, other] : locked.records()) {
      if (other.state == RunState::waiting &&
          std::ranges::find(other.waiting_for, id, &Awaited::id) != other.waiting_for.end())
        waiters.push_back(other_id);
    }
    for (const std::string& waiter : waiters) {
      out.emplace_back(waiter, apply_run_event(locked, waiter, input));
      queue.push_back(waiter);  // its own waiters may follow: it started, or it failed
    }
  }
  return out;
}

bool starts_command(RunEvent event, RunState state) {
  return kTable[static_cast<std::size_t>(event)][static_cast<std::size_t>(state)] == start;
}

}  // namespace ostrel::runner
