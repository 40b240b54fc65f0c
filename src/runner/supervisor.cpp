// Run control: start, stop, restart, stop all, kill all, forget, the tray toggle, the terminal
// hand-off, and the start procedure start_run.
#include "runner/supervisor.h"

#include <system_error>
#include <thread>

#include "base/system_error.h"
#include "runner/done_channel.h"
#include "runner/launch_line.h"

namespace ostrel::runner {
namespace {

// The stored command text on one line: every CR and every LF becomes one space.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n')
      c = ' ';
  }
  return text;
}

}  // namespace

std::shared_ptr<Supervisor> Supervisor::create(Deps deps) {
  return std::shared_ptr<Supervisor>(new Supervisor(std::move(deps)));
}

Supervisor::Supervisor(Deps deps) : deps_(std::move(deps)) {}

Supervisor::~Supervisor() = default;

base::Result<void> Supervisor::start(const std::string& id) {
  const std::optional<catalogue::CommandDef> def = deps_.find_def(id);
  if (!def)
    return base::fail(base::ErrorCode::not_found, "Unknown command");
  std::uint64_t token = 0;
  {
    std::lock_guard lock(run_lock_);
    CommandRun& run = find_or_create(id);
    if (run.state == RunState::running || run.state == RunState::stopping)
      return base::fail(base::ErrorCode::invalid_argument, def->name + " is already running");
    run.backoff = 0;
    token = draw_token();
    run.generation = token;
    run.state = RunState::running;
    run.pid.reset();
    run.stop_requested = false;
    run.restart_requested = false;
    run.next_restart_at.reset();
  }
  return start_run(*def, token, false);
}

base::Result<void> Supervisor::start_run(const catalogue::CommandDef& def, std::uint64_t token,
                                         bool keep_alive) {
  base::Result<LaunchSpec> spec = build_launch(def, def.in_terminal, *deps_.host);
  if (!spec)
    return fail_start(def.id, token, spec.error().message);

  ProcessHost& host = *deps_.host;
  const SpawnMode mode = def.in_terminal ? SpawnMode::terminal_supervised : SpawnMode::captured;
  std::expected<Spawned, SpawnError> spawned = host.spawn(*spec, mode);
  if (!spawned) {
    if (spawned.error().kind == SpawnError::Kind::not_found) {
      // Only a direct launch runs the command's own first word; otherwise the interpreter
      // (sh, pwsh, ComSpec) is what is missing, and naming a word of the script would mislead.
      const bool runs_first_word = def.shell == "direct" && !def.in_terminal;
      const std::string missing =
          runs_first_word ? split_program(def.command).first : spec->program;
      return fail_start(def.id, token, "program not found: " + missing);
    }
    return fail_start(def.id, token, spawned.error().message);
  }
  Process& process = *spawned->process;

  // The process is still suspended: nothing it starts can escape the job.
  JobHandle job = host.create_kill_on_close_job();
  if (job && !host.assign(*job, process))
    job.reset();

  if (!host.resume(process)) {
    host.kill(process);
    host.wait(process);
    {
      std::lock_guard lock(run_lock_);
      CommandRun& run = find_or_create(def.id);
      run.state = RunState::failed;
      push_line(run, LogKind::system, "Failed to start: could not resume the process");
    }
    emit_status(def.id);
    job.reset();
    return base::fail(base::ErrorCode::io, "Could not resume the process");
  }
  const std::uint32_t pid = host.process_id(process);

  {
    std::lock_guard lock(run_lock_);
    CommandRun& run = find_or_create(def.id);
    if (run.generation != token) {
      // Superseded while it was being created: a newer run or a cancellation owns the record.
      if (job)
        host.terminate_job(*job);
      host.kill(process);
      return {};
    }
    // A stop that came while the process was being created keeps the record in stopping.
    if (!run.stop_requested)
      run.state = RunState::running;
    run.pid = pid;
    run.started_at = deps_.clock->now_ms();
    run.ended_at.reset();
    run.exit_code.reset();
    run.next_restart_at.reset();
    run.restarts = keep_alive ? run.restarts + 1 : 0;
    run.job = job;
    push_line(run, LogKind::system, "$ " + one_line(def.command));
    push_line(run, LogKind::system,
              std::string("Started") + (def.in_terminal ? " in a terminal window" : "") +
                  " \xC2\xB7 pid " + std::to_string(pid));
    if (run.stop_requested)
      kill_tree(run);
  }
  emit_status(def.id);

  std::string error;
  if (!hand_over(std::move(*spawned), def.id, token, &error)) {
    // Nobody could watch this run: end it rather than leave it unsupervised.
    {
      std::lock_guard lock(run_lock_);
      CommandRun& run = find_or_create(def.id);
      if (run.generation == token) {
        kill_tree(run);
        run.state = RunState::failed;
        run.pid.reset();
        run.ended_at = deps_.clock->now_ms();
        run.job.reset();
      }
      push_line(run, LogKind::system, "Failed to start: " + error);
    }
    emit_status(def.id);
    return base::fail(base::ErrorCode::io, error);
  }
  return {};
}

base::Result<void> Supervisor::fail_start(const std::string& id, std::uint64_t token,
                                          std::string message) {
  {
    std::lock_guard lock(run_lock_);
    CommandRun& run = find_or_create(id);
    if (run.generation == token) {
      run.state = RunState::failed;
      run.ended_at = deps_.clock->now_ms();
      run.exit_code.reset();
    }
    push_line(run, LogKind::system, "Failed to start: " + message);
  }
  emit_status(id);
  return base::fail(base::ErrorCode::other, std::move(message));
}

bool Supervisor::hand_over(Spawned spawned, const std::string& id, std::uint64_t token,
                           std::string* error) {
  auto done = std::make_shared<DoneChannel>();
  try {
    auto self = shared_from_this();
    const std::pair<PipeReaderHandle*, LogKind> streams[] = {
        {&spawned.stdout_reader, LogKind::out}, {&spawned.stderr_reader, LogKind::err}};
    for (auto [reader, kind] : streams) {
      if (!*reader)
        continue;  // terminal runs have no readers
      auto body = [self, reader = std::move(*reader), kind, id, sender = done->sender()]() mutable {
        self->read_output(std::move(reader), kind, id);
      };
      spawn_run_thread(std::move(body));
    }
    spawn_run_thread([self, process = std::move(spawned.process), done, id, token]() mutable {
      self->watch_run(std::move(process), std::move(done), id, token);
    });
  } catch (const std::system_error& e) {
    *error = base::system_error_text(e.code().value());
    return false;
  }
  return true;
}

void Supervisor::stop(const std::string& id) {
  // The run may end and start again the moment its tree is killed; "stopping" still goes out
  // first, as the state it was when set.
  std::lock_guard emitting(emit_lock_);
  std::optional<CommandStatus> stopping;
  {
    std::lock_guard lock(run_lock_);
    CommandRun* run = find(id);
    if (run == nullptr)
      return;
    if (run->state == RunState::running || run->state == RunState::stopping) {
      run->stop_requested = true;
      if (run->state == RunState::running) {
        run->state = RunState::stopping;
        push_line(*run, LogKind::system, "Stopping\xE2\x80\xA6");
      }
      kill_tree(*run);
    } else if (run->state == RunState::restarting) {
      // The waiting keep-alive restart finds a foreign token and gives up.
      run->generation = draw_token();
      run->state = RunState::stopped;
      run->next_restart_at.reset();
      push_line(*run, LogKind::system, "Auto-restart cancelled");
    } else {
      return;
    }
    stopping = status_of(id, *run);
  }
  emit_status(*stopping);
}

base::Result<void> Supervisor::restart(const std::string& id) {
  bool active_run = false;
  {
    std::lock_guard lock(run_lock_);
    CommandRun* run = find(id);
    active_run =
        run != nullptr && (run->state == RunState::running || run->state == RunState::stopping);
    if (active_run)
      run->restart_requested = true;  // the exit watcher starts it again
  }
  if (!active_run)
    return start(id);
  stop(id);
  return {};
}

void Supervisor::stop_all() {
  std::vector<std::string> active;
  {
    std::lock_guard lock(run_lock_);
    for (const auto& [id, run] : runs_) {
      if (is_active(run.state))
        active.push_back(id);
    }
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
  std::lock_guard lock(run_lock_);
  for (auto& [id, run] : runs_) {
    run.stop_requested = true;
    kill_tree(run);
  }
}

void Supervisor::forget(const std::string& id) {
  std::lock_guard lock(run_lock_);
  auto it = runs_.find(id);
  if (it != runs_.end() && !is_active(it->second.state))
    runs_.erase(it);
}

void Supervisor::toggle(const std::string& id) {
  bool active = false;
  {
    std::lock_guard lock(run_lock_);
    const CommandRun* run = find(id);
    active = run != nullptr && is_active(run->state);
  }
  if (active)
    stop(id);
  else
    (void)start(id);
}

base::Result<void> Supervisor::open_in_terminal(const std::string& id) {
  const std::optional<catalogue::CommandDef> def = deps_.find_def(id);
  if (!def)
    return base::fail(base::ErrorCode::not_found, "Unknown command");
  base::Result<LaunchSpec> spec = build_launch(*def, true, *deps_.host);
  if (!spec)
    return std::unexpected(spec.error());
  std::expected<Spawned, SpawnError> spawned = deps_.host->spawn(*spec, SpawnMode::console_handoff);
  if (!spawned)
    return base::fail(base::ErrorCode::io, spawned.error().message);
  return {};  // the handles close here; the process is on its own
}

std::vector<CommandStatus> Supervisor::statuses() {
  std::lock_guard lock(run_lock_);
  std::vector<CommandStatus> out;
  out.reserve(runs_.size());
  for (const auto& [id, run] : runs_)
    out.push_back(status_of(id, run));
  return out;
}

std::optional<CommandStatus> Supervisor::status(const std::string& id) {
  std::lock_guard lock(run_lock_);
  const CommandRun* run = find(id);
  return run ? std::optional(status_of(id, *run)) : std::nullopt;
}

void Supervisor::push_line(CommandRun& run, LogKind kind, std::string text) {
  append_line(run, LogLine{next_seq_.fetch_add(1), deps_.clock->now_ms(), kind, std::move(text)});
}

CommandRun& Supervisor::find_or_create(const std::string& id) {
  return runs_[id];
}

CommandRun* Supervisor::find(const std::string& id) {
  auto it = runs_.find(id);
  return it == runs_.end() ? nullptr : &it->second;
}

void Supervisor::kill_tree(CommandRun& run) {
  deps_.host->kill_tree(run.job.get(), run.pid);
}

void Supervisor::emit_status(const std::string& id) {
  std::lock_guard emitting(emit_lock_);
  std::optional<CommandStatus> copy = status(id);
  if (copy)
    deps_.events->emit("status", status_json(*copy));
  deps_.events->request_tray_refresh();
}

void Supervisor::emit_status(const CommandStatus& status) {
  deps_.events->emit("status", status_json(status));
  deps_.events->request_tray_refresh();
}

void Supervisor::spawn_run_thread(std::move_only_function<void()> body) {
  // The count lives apart from the supervisor: the thread may drop the last reference to it.
  std::shared_ptr<RunThreads> threads = threads_;
  {
    std::lock_guard lock(threads->mutex);
    ++threads->count;
  }
  auto finished = [threads] {
    std::lock_guard lock(threads->mutex);
    --threads->count;
    threads->cv.notify_all();
  };
  try {
    std::thread([body = std::move(body), finished]() mutable {
      body();
      body = nullptr;  // let go of what the run held before it counts as ended
      finished();
    }).detach();
  } catch (...) {
    finished();
    throw;
  }
}

bool Supervisor::wait_for_run_threads(std::chrono::milliseconds timeout) {
  std::unique_lock lock(threads_->mutex);
  return threads_->cv.wait_for(lock, timeout, [&] { return threads_->count == 0; });
}

bool Supervisor::sleep_unless_closing(std::int64_t ms) {
  std::unique_lock lock(closing_mutex_);
  const std::int64_t deadline = deps_.clock->now_ms() + ms;
  return !deps_.clock->wait_until(lock, closing_cv_, deadline, [&] { return closing_; });
}

}  // namespace ostrel::runner
