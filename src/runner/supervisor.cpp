// Run control (start, stop, restart, stop all, kill all, forget, the tray toggle, the terminal
// hand-off), the start procedure start_run, and carrying out what each event of the transition
// table asks for.
#include "runner/supervisor.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "base/detached_thread.h"
#include "base/system_error.h"
#include "catalogue/ready_when.h"
#include "runner/done_channel.h"
#include "runner/launch_line.h"
#include "runner/log_pump.h"
#include "runner/start_after.h"
#include "runner/timings.h"

namespace ostrel::runner {
namespace {

// How long kill_all waits for the ended trees to be let go.
constexpr std::chrono::milliseconds kKillAllPatience{2000};

// The message of a start that failed to create or execute the program.
std::string failure_text(const catalogue::CommandDef& def, const LaunchSpec& spec,
                         const base::Error& error) {
  if (error.code != base::ErrorCode::not_found)
    return error.message;
  // Only a direct launch runs the command's own first word; otherwise the interpreter (sh, pwsh,
  // ComSpec) is what is missing, and naming a word of the script would mislead.
  const bool runs_first_word = def.shell == "direct" && !def.in_terminal;
  return "program not found: " +
         (runs_first_word ? split_program(def.command).first : spec.program);
}

}  // namespace

std::shared_ptr<Supervisor> Supervisor::create(Deps deps) {
  return std::shared_ptr<Supervisor>(new Supervisor(std::move(deps)));
}

Supervisor::Supervisor(Deps deps)
    : deps_(std::move(deps)),
      table_(deps_.clock),
      capture_(
          *deps_.host, table_,
          [this](const std::string& id, std::uint64_t token) { mark_ready(id, token, "Ready"); }),
      usage_(*deps_.host, *deps_.clock, *deps_.events, table_),
      conflicts_(*deps_.host, table_, deps_.find_def,
                 [this](const std::string& id) { return usage_.last_ports(id); }),
      watcher_(
          *deps_.host, *deps_.clock, table_, deps_.find_def,
          [this](const std::string& id, RunInput input) { report(id, std::move(input)); },
          [this](const std::string& id, std::uint64_t token) {
            return conflicts_.explain(id, token);
          }) {}

Supervisor::~Supervisor() {
  table_.pending_signal()->close();  // ends the pump thread
}

RunEffects Supervisor::dispatch(const std::string& id, RunInput input) {
  RunEffects effects;
  std::vector<std::pair<std::string, RunEffects>> waiting;
  {
    std::lock_guard emitting(emit_lock_);
    std::vector<std::optional<CommandStatus>> statuses;
    {
      RunTable::Locked locked = table_.lock();
      effects = apply_run_event(locked, id, input);
      if (effects.publish) {
        const CommandRun* run = locked.find(id);
        statuses.push_back(run ? std::optional(status_of(id, *run)) : std::nullopt);
      }
      waiting = follow_waiting_starts(locked, id);
      for (const auto& [waiting_id, waiting_effects] : waiting) {
        if (waiting_effects.publish)
          statuses.push_back(status_of(waiting_id, *locked.find(waiting_id)));
      }
    }
    for (const std::optional<CommandStatus>& status : statuses)
      publish_status(status);
  }
  effects.release.reset();
  if (effects.kill) {
    deps_.host->kill_tree(effects.kill->job.get(), effects.kill->pid);
    effects.kill.reset();
  }
  // The waiting starts this change let go ahead; their cells end no tree.
  for (const auto& [waiting_id, waiting_effects] : waiting) {
    if (waiting_effects.start)
      start_prepared(waiting_id, *waiting_effects.start);
  }
  return effects;
}

void Supervisor::publish_status(const std::optional<CommandStatus>& status) {
  if (status)
    deps_.events->emit("status", status_json(*status));
  deps_.events->request_tray_refresh();
}

void Supervisor::report(const std::string& id, RunInput input) {
  const std::uint64_t token = input.token;
  RunEffects effects = dispatch(id, std::move(input));
  if (effects.restart_in_ms) {
    if (!sleep_unless_closing(*effects.restart_in_ms))
      return;  // the application is ending
    effects = dispatch(id, RunInput(RunEvent::backoff_elapsed, token));
  }
  if (effects.start)
    start_prepared(id, *effects.start);
}

base::Result<void> Supervisor::start(const std::string& id) {
  std::unordered_set<std::string> tried;
  return start_in_order(id, RunEvent::start, tried, false);
}

base::Result<void> Supervisor::start_all(const std::vector<std::string>& ids) {
  std::unordered_set<std::string> tried;
  std::optional<base::Error> first_failure;
  for (const std::string& id : ids) {
    if (tried.contains(id) || active(id))
      continue;
    base::Result<void> started = start_in_order(id, RunEvent::start, tried, false);
    if (!started && !first_failure)
      first_failure = started.error();
  }
  if (first_failure)
    return std::unexpected(*first_failure);
  return {};
}

base::Result<void> Supervisor::restart(const std::string& id) {
  std::unordered_set<std::string> tried;
  return start_in_order(id, RunEvent::restart, tried, false);
}

void Supervisor::toggle(const std::string& id) {
  std::unordered_set<std::string> tried;
  (void)start_in_order(id, RunEvent::toggle, tried, false);
}

base::Result<void> Supervisor::start_in_order(const std::string& id, RunEvent event,
                                              std::unordered_set<std::string>& tried,
                                              bool for_another) {
  tried.insert(id);
  const std::optional<catalogue::CommandDef> def = deps_.find_def(id);
  if (!def && event == RunEvent::start)
    return base::fail(base::ErrorCode::not_found, "Unknown command");
  RunInput input(event);
  std::optional<base::Error> failure;
  if (def) {
    input.name = def->name;
    StartAfter order = resolve_start_after(*def, deps_.find_def);
    input.after = std::move(order.after);
    input.order_problem = std::move(order.problem);
    const std::optional<CommandStatus> now = status(id);
    // Those it starts after go first, so that the command's cell finds them on their way.
    if (!input.order_problem && starts_command(event, now ? now->state : RunState::idle)) {
      for (const Awaited& awaited : input.after) {
        if (tried.contains(awaited.id) || active(awaited.id))
          continue;
        base::Result<void> started = start_in_order(awaited.id, RunEvent::start, tried, true);
        if (!started && !failure)
          failure = started.error();
      }
    }
  }
  RunEffects effects = dispatch(id, std::move(input));
  if (effects.refusal)
    return std::unexpected(*effects.refusal);
  if (effects.start) {
    base::Result<void> started = start_run(*def, effects.start->token, effects.start->keep_alive);
    if (!started && !failure) {
      failure = started.error();
      if (for_another)
        failure->message = def->name + ": " + failure->message;
    }
  }
  // Otherwise it waits, or the exit watcher starts it again once the run has ended.
  if (failure)
    return std::unexpected(*failure);
  return {};
}

bool Supervisor::active(const std::string& id) {
  const std::optional<CommandStatus> now = status(id);
  return now && is_active(now->state);
}

void Supervisor::stop(const std::string& id) {
  dispatch(id, RunInput(RunEvent::stop));
}

void Supervisor::stop_all() {
  std::vector<std::string> active;
  {
    RunTable::Locked locked = table_.lock();
    for (const auto& [id, run] : locked.records()) {
      if (is_active(run.state))
        active.push_back(id);
    }
    // Held-back starts first: cancelled, they read "Stopped" rather than fail once those they
    // wait for have ended.
    std::ranges::stable_partition(
        active, [&](const std::string& id) { return locked.find(id)->state == RunState::waiting; });
  }
  for (const std::string& id : active)
    stop(id);
}

void Supervisor::kill_all() {
  {
    std::lock_guard lock(closing_mutex_);
    closing_ = true;
  }
  closing_cv_.notify_all();
  // Every tree is ended at once, and then waited for together.
  std::vector<KillOrder> kills;
  std::vector<std::pair<std::string, std::uint64_t>> jobs;
  {
    RunTable::Locked locked = table_.lock();
    for (auto& [id, run] : locked.records()) {
      if (run.job)
        jobs.emplace_back(id, run.generation);
      RunEffects effects = apply_run_event(locked, id, RunInput(RunEvent::kill_all));
      if (effects.kill)
        kills.push_back(std::move(*effects.kill));
    }
  }
  for (const KillOrder& order : kills)
    deps_.host->kill_tree(order.job.get(), order.pid);
  kills.clear();
  table_.wait_until(
      [&](RunTable::Locked& locked) {
        for (const auto& [id, token] : jobs) {
          const CommandRun* run = locked.find(id);
          if (run != nullptr && run->generation == token && run->job)
            return false;
        }
        return true;
      },
      kKillAllPatience);
}

void Supervisor::forget(const std::string& id) {
  dispatch(id, RunInput(RunEvent::forget));
}

void Supervisor::note(const std::string& id, std::string text) {
  RunTable::Locked locked = table_.lock();
  if (CommandRun* run = locked.find(id))
    locked.push_line(*run, LogKind::system, std::move(text));
}

base::Result<void> Supervisor::open_in_terminal(const std::string& id) {
  const std::optional<catalogue::CommandDef> def = deps_.find_def(id);
  if (!def)
    return base::fail(base::ErrorCode::not_found, "Unknown command");
  base::Result<LaunchSpec> spec = build_launch(*def, true, *deps_.host);
  if (!spec)
    return std::unexpected(spec.error());
  base::Result<Spawned> spawned = deps_.host->spawn(*spec, SpawnMode::console_handoff);
  if (!spawned)
    return base::fail(base::ErrorCode::io, spawned.error().message);
  return {};  // the handles close here; the process is on its own
}

base::Result<void> Supervisor::start_run(const catalogue::CommandDef& def, std::uint64_t token,
                                         bool keep_alive) {
  // A readyWhen the save would refuse (a file edited by hand) counts as none.
  const catalogue::ReadyWhen ready =
      catalogue::parse_ready_when(def.ready_when).value_or(catalogue::ReadyWhen{});
  base::Result<LaunchSpec> spec = build_launch(def, def.in_terminal, *deps_.host);
  if (!spec)
    return fail_start(def.id, token, spec.error().message);

  ProcessHost& host = *deps_.host;
  const SpawnMode mode = def.in_terminal ? SpawnMode::terminal_supervised : SpawnMode::captured;
  base::Result<Spawned> spawned = host.spawn(*spec, mode);
  if (!spawned)
    return fail_start(def.id, token, failure_text(def, *spec, spawned.error()));
  Process& process = *spawned->process;

  // The process is still suspended: nothing it starts can escape the job.
  JobHandle job = host.create_kill_on_close_job();
  if (job && !host.assign(*job, process))
    job.reset();

  if (base::Result<void> resumed = host.resume(process); !resumed) {
    host.kill(process);
    host.wait(process);
    job.reset();  // ends anything else in it
    // A program that failed to execute at resume (Linux) is a start failure like any other.
    if (resumed.error().code != base::ErrorCode::not_resumed)
      return fail_start(def.id, token, failure_text(def, *spec, resumed.error()));
    dispatch(def.id, RunInput(RunEvent::resume_failed, token));
    return base::fail(base::ErrorCode::io, "Could not resume the process");
  }
  const std::uint32_t pid = host.process_id(process);

  RunInput created(RunEvent::spawned, token);
  created.text = def.command;
  created.in_terminal = def.in_terminal;
  created.keep_alive = keep_alive;
  created.pid = pid;
  created.job = job;
  if (ready.kind == catalogue::ReadyWhen::Kind::line)
    created.ready_pattern =
        std::make_shared<const std::regex>(ready.pattern, std::regex::ECMAScript);
  const RunEffects effects = dispatch(def.id, std::move(created));
  if (effects.discard_spawned) {
    if (job)
      host.terminate_job(*job);
    host.kill(process);
    return {};
  }
  job.reset();

  base::Result<void> handed = hand_over(std::move(*spawned), def.id, token);
  if (!handed) {
    // Nobody could watch this run: end it rather than leave it unsupervised.
    RunInput failed(RunEvent::handover_failed, token);
    failed.text = handed.error().message;
    dispatch(def.id, std::move(failed));
    return handed;
  }
  if (ready.kind != catalogue::ReadyWhen::Kind::line)
    watch_readiness(def.id, token, ready);
  return {};
}

void Supervisor::mark_ready(const std::string& id, std::uint64_t token, std::string line) {
  RunInput input(RunEvent::ready, token);
  input.text = std::move(line);
  dispatch(id, std::move(input));
}

bool Supervisor::awaits_ready(const std::string& id, std::uint64_t token) {
  RunTable::Locked locked = table_.lock();
  const CommandRun* run = locked.find(id);
  return run != nullptr && run->generation == token && run->state == RunState::running &&
         !run->ready;
}

void Supervisor::watch_readiness(const std::string& id, std::uint64_t token,
                                 const catalogue::ReadyWhen& ready) {
  auto wait = [self = shared_from_this(), id, token, port = ready.port] {
    if (port == 0) {
      if (self->sleep_unless_closing(kReadyAfterMs))
        self->mark_ready(id, token, "Ready");
      return;
    }
    // Tried only while the run is the command's current one and not yet ready.
    while (self->awaits_ready(id, token)) {
      if (self->deps_.host->port_answers(port)) {
        self->mark_ready(id, token, "Ready \xC2\xB7 port " + std::to_string(port) + " answers");
        return;
      }
      if (!self->sleep_unless_closing(kReadyPollMs))
        return;
    }
  };
  try {
    threads_.spawn(std::move(wait));
  } catch (const std::system_error&) {
    // Without a thread the run is still supervised; it only never counts as ready.
    note(id, "Readiness cannot be watched: no thread could be started");
  }
}

base::Result<void> Supervisor::fail_start(const std::string& id, std::uint64_t token,
                                          std::string message) {
  RunInput failed(RunEvent::spawn_failed, token);
  failed.text = message;
  dispatch(id, std::move(failed));
  return base::fail(base::ErrorCode::other, std::move(message));
}

base::Result<void> Supervisor::hand_over(Spawned spawned, const std::string& id,
                                         std::uint64_t token) {
  auto done = std::make_shared<DoneChannel>();
  try {
    auto self = shared_from_this();
    const std::pair<PipeReaderHandle*, LogKind> streams[] = {
        {&spawned.stdout_reader, LogKind::out}, {&spawned.stderr_reader, LogKind::err}};
    for (auto [reader, kind] : streams) {
      if (!*reader)
        continue;  // terminal runs have no readers
      threads_.spawn(
          [self, reader = std::move(*reader), kind, id, token, sender = done->sender()]() mutable {
            self->capture_.read(*reader, kind, id, token);
          });
    }
    threads_.spawn([self, process = std::move(spawned.process), done, id, token]() mutable {
      self->watcher_.watch(*process, *done, id, token);
    });
  } catch (const std::system_error& e) {
    return base::fail(base::ErrorCode::io, base::system_error_text(e.code().value()));
  }
  return {};
}

void Supervisor::start_prepared(const std::string& id, const StartOrder& order) {
  const std::optional<catalogue::CommandDef> def = closing() ? std::nullopt : deps_.find_def(id);
  if (def) {
    (void)start_run(*def, order.token, order.keep_alive);
    return;
  }
  // The definition was deleted (or the application is ending) after the record was set to
  // running for the new run: with no process to watch it would stay running for ever.
  dispatch(id, RunInput(RunEvent::abandoned, order.token));
}

bool Supervisor::pump_logs() {
  return send_pending_logs(table_, *deps_.events);
}

void Supervisor::start_log_pump() {
  std::weak_ptr<Supervisor> weak = weak_from_this();
  std::shared_ptr<base::Clock> clock = deps_.clock;
  std::shared_ptr<PendingSignal> pending = table_.pending_signal();
  base::start_detached([weak, clock, pending] {
    // Passes fall on the ticks of one 100 ms cadence, and only on ticks after a line came; after
    // a pass that sent lines, the next tick has one more, which packs the logs gone quiet.
    const std::int64_t start = clock->now_ms();
    bool sent = false;
    while (sent || pending->wait()) {
      const std::int64_t now = clock->now_ms();
      clock->sleep_ms(kLogPumpIntervalMs - (now - start) % kLogPumpIntervalMs);
      std::shared_ptr<Supervisor> self = weak.lock();
      if (!self)
        return;
      sent = self->pump_logs();
    }
  });
}

bool Supervisor::closing() {
  std::lock_guard lock(closing_mutex_);
  return closing_;
}

bool Supervisor::sleep_unless_closing(std::int64_t ms) {
  std::unique_lock lock(closing_mutex_);
  const std::int64_t deadline = deps_.clock->now_ms() + ms;
  return !deps_.clock->wait_until(lock, closing_cv_, deadline, [&] { return closing_; });
}

}  // namespace ostrel::runner
