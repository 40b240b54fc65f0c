// The exit watcher: the one place where a run ends. It waits for the direct child, keeps the
// command running while the rest of its tree lives, lets the readers finish, records how the run
// ended, and performs the manual restart or the keep-alive restart that follows.
#include "runner/done_channel.h"
#include "runner/supervisor.h"
#include "runner/timings.h"

namespace ostrel::runner {
namespace {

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

}  // namespace

void Supervisor::watch_run(ProcessHandle process, std::shared_ptr<DoneChannel> done,
                           const std::string& id, std::uint64_t token) {
  ProcessHost& host = *deps_.host;
  base::Clock& clock = *deps_.clock;

  const std::optional<std::int32_t> code = host.wait(*process);

  // The tree phase: the direct child has ended, others in its job may live on.
  JobHandle job;
  {
    std::lock_guard lock(run_lock_);
    CommandRun* run = find(id);
    if (run != nullptr && run->generation == token)
      job = run->job;
  }
  if (job) {
    bool first_pass = true;
    while (true) {
      const std::vector<RemainingProcess> procs = host.remaining_processes(*job);
      if (procs.empty())
        break;
      if (first_pass) {
        first_pass = false;
        const std::optional<catalogue::CommandDef> def = deps_.find_def(id);
        const char* subject = def && def->shell == "direct" ? "The process" : "The shell";
        {
          std::lock_guard lock(run_lock_);
          CommandRun* run = find(id);
          if (run == nullptr || run->generation != token)
            break;
          if (!run->stop_requested) {
            run->pid = procs.front().pid;
            push_line(*run, LogKind::system,
                      std::string(subject) + " exited with code " + code_text(code) + " \xC2\xB7 " +
                          remaining_text(procs) + " keeps running");
          }
        }
        emit_status(id);
      }
      clock.sleep_ms(kTreePollMs);
    }
    job.reset();
  }

  // Release the job: closing its last handle ends whatever is left in it.
  {
    std::lock_guard lock(run_lock_);
    CommandRun* run = find(id);
    if (run != nullptr && run->generation == token)
      job = std::move(run->job);
  }
  job.reset();

  // Let the readers deliver what the run wrote last.
  done->wait_closed(clock, clock.now_ms() + kDrainMs);
  done.reset();

  const std::optional<catalogue::CommandDef> def = deps_.find_def(id);
  const bool keep_alive = def && def->auto_restart;

  const std::int64_t now = clock.now_ms();
  enum class Next { nothing, restart_now, restart_later } next = Next::nothing;
  std::uint64_t next_token = 0;
  std::int64_t delay_s = 0;
  {
    std::lock_guard lock(run_lock_);
    CommandRun* run = find(id);
    if (run == nullptr || run->generation != token)
      return;  // a newer run or a cancellation owns the record
    const std::int64_t uptime =
        run->started_at ? std::max<std::int64_t>(now - *run->started_at, 0) : 0;
    run->pid.reset();
    run->exit_code = code;
    run->ended_at = now;
    if (run->stop_requested) {
      run->state = RunState::stopped;
      push_line(*run, LogKind::system, "Stopped");
      if (run->restart_requested) {
        run->backoff = 0;
        next_token = draw_token();
        run->generation = next_token;
        run->state = RunState::running;
        run->stop_requested = false;
        run->restart_requested = false;
        run->next_restart_at.reset();
        next = Next::restart_now;
      }
    } else {
      run->state = code && *code == 0 ? RunState::exited : RunState::failed;
      push_line(*run, LogKind::system, "Exited with code " + code_text(code));
      if (keep_alive) {
        const std::uint32_t n = run->started_at && uptime >= kUptimeResetMs ? 0 : run->backoff;
        delay_s = keep_alive_delay_s(n);
        run->backoff = n + 1;
        run->state = RunState::restarting;
        run->next_restart_at = now + delay_s * 1000;
        push_line(*run, LogKind::system, "Restarting in " + std::to_string(delay_s) + "s");
        next = Next::restart_later;
      }
    }
  }
  emit_status(id);

  if (next == Next::restart_now) {
    start_prepared(id, next_token, false);
    return;
  }
  if (next != Next::restart_later)
    return;

  if (!sleep_unless_closing(delay_s * 1000))
    return;  // the application is ending
  {
    std::lock_guard lock(run_lock_);
    CommandRun* run = find(id);
    if (run == nullptr || run->generation != token || run->state != RunState::restarting)
      return;  // cancelled, started by hand, or deleted meanwhile
    next_token = draw_token();
    run->generation = next_token;
    run->state = RunState::running;
    run->pid.reset();
    run->stop_requested = false;
    run->restart_requested = false;
    run->next_restart_at.reset();
  }
  start_prepared(id, next_token, true);
}

void Supervisor::start_prepared(const std::string& id, std::uint64_t token, bool keep_alive) {
  bool closing = false;
  {
    std::lock_guard lock(closing_mutex_);
    closing = closing_;
  }
  const std::optional<catalogue::CommandDef> def = closing ? std::nullopt : deps_.find_def(id);
  if (def) {
    (void)start_run(*def, token, keep_alive);
    return;
  }
  // The definition was deleted (or the application is ending) after the record was set to
  // running for the new run: with no process to watch it would stay running for ever.
  {
    std::lock_guard lock(run_lock_);
    CommandRun* run = find(id);
    if (run == nullptr || run->generation != token || run->state != RunState::running)
      return;
    run->state = RunState::stopped;
  }
  emit_status(id);
}

}  // namespace ostrel::runner
