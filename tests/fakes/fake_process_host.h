// FakeProcessHost: a ProcessHost without processes, for deterministic supervisor tests.
//
// Every spawn creates a fake process (pids from 1000 on) that does nothing until the test says so:
// write output, exit with a code (or an unreadable one), start children in its job, end them.
// Failures are scripted one at a time (the next spawn, job, assignment, resume, termination).
// Spawns can be held at the door to test what happens while a process is being created.
//
// Thread safety: every member may be called from any thread; one mutex guards the fake world.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/process_host.h"

namespace ostrel::fakes {

class FakeProcessHost final : public runner::ProcessHost {
 public:
  struct ProcInfo {
    std::uint32_t pid = 0;
    runner::LaunchSpec spec;
    runner::SpawnMode mode = runner::SpawnMode::captured;
    bool resumed = false;
    bool ended = false;
    bool killed = false;  // ended by kill(), not by the test
    std::optional<std::int32_t> code;
    bool in_job = false;
  };

  FakeProcessHost() : world_(std::make_shared<World>()) {}

  // --- runner::ProcessHost ---

  base::Result<runner::Spawned> spawn(const runner::LaunchSpec& spec,
                                      runner::SpawnMode mode) override {
    std::unique_lock lock(world_->mutex);
    ++world_->spawns_waiting;
    world_->changed.notify_all();
    world_->changed.wait(lock, [&] { return !world_->hold_spawns; });
    --world_->spawns_waiting;
    if (!world_->spawn_failures.empty()) {
      base::Error error = world_->spawn_failures.front();
      world_->spawn_failures.pop_front();
      world_->changed.notify_all();
      return std::unexpected(std::move(error));
    }
    auto proc = std::make_shared<Proc>();
    proc->info.pid = world_->next_pid++;
    proc->info.spec = spec;
    proc->info.mode = mode;
    proc->name = base_name(spec.program);
    const bool suspended =
        mode == runner::SpawnMode::captured || mode == runner::SpawnMode::terminal_supervised;
    proc->info.resumed = !suspended;
    runner::Spawned spawned;
    if (mode == runner::SpawnMode::captured) {
      proc->out = std::make_shared<Pipe>();
      proc->err = std::make_shared<Pipe>();
      spawned.stdout_reader = std::make_unique<FakePipeReader>(proc->out);
      spawned.stderr_reader = std::make_unique<FakePipeReader>(proc->err);
    }
    world_->procs.push_back(proc);
    world_->by_pid[proc->info.pid] = proc;
    spawned.process = std::make_unique<FakeProcess>(proc);
    world_->changed.notify_all();
    return spawned;
  }

  runner::JobHandle create_kill_on_close_job() override {
    std::lock_guard lock(world_->mutex);
    if (take(world_->fail_job))
      return nullptr;
    auto job = std::make_shared<FakeJob>(world_);
    world_->jobs.push_back(job->state);
    return job;
  }

  bool assign(runner::Job& job, runner::Process& process) override {
    std::lock_guard lock(world_->mutex);
    if (take(world_->fail_assign))
      return false;
    auto& proc = static_cast<FakeProcess&>(process).proc;
    static_cast<FakeJob&>(job).state->members.push_back(proc);
    proc->job = static_cast<FakeJob&>(job).state;
    proc->info.in_job = true;
    return true;
  }

  base::Result<void> resume(runner::Process& process) override {
    std::lock_guard lock(world_->mutex);
    if (world_->resume_failure) {
      base::Error error = std::move(*world_->resume_failure);
      world_->resume_failure.reset();
      return std::unexpected(std::move(error));
    }
    static_cast<FakeProcess&>(process).proc->info.resumed = true;
    world_->changed.notify_all();
    return {};
  }

  std::uint32_t process_id(runner::Process& process) override {
    return static_cast<FakeProcess&>(process).proc->info.pid;
  }

  void kill(runner::Process& process) override {
    std::lock_guard lock(world_->mutex);
    auto& proc = static_cast<FakeProcess&>(process).proc;
    if (!proc->info.ended)
      proc->info.killed = true;
    end_locked(*proc, 1);
  }

  std::optional<std::int32_t> wait(runner::Process& process) override {
    std::unique_lock lock(world_->mutex);
    auto& proc = static_cast<FakeProcess&>(process).proc;
    world_->changed.wait(lock, [&] { return proc->info.ended; });
    return proc->info.code;
  }

  bool terminate_job(runner::Job& job) override {
    std::lock_guard lock(world_->mutex);
    if (world_->fail_terminate)
      return false;
    ++world_->terminations;
    if (!world_->terminate_ends)
      return true;
    for (auto& member : static_cast<FakeJob&>(job).state->members) {
      end_locked(*member, 1);
      if (!member->keep_pipes)
        close_pipes_locked(*member);  // nothing in the job is left to hold them
    }
    return true;
  }

  std::vector<std::uint32_t> job_process_ids(runner::Job& job) override {
    std::lock_guard lock(world_->mutex);
    std::vector<std::uint32_t> ids;
    for (auto& member : static_cast<FakeJob&>(job).state->members) {
      if (!member->info.ended)
        ids.push_back(member->info.pid);
    }
    return ids;
  }

  // A job's usage is what the test set for its first process; none when it set nothing.
  std::vector<std::optional<runner::TreeUsage>> sample_usage(
      std::span<runner::Job* const> jobs) override {
    std::lock_guard lock(world_->mutex);
    if (!jobs.empty())
      ++world_->usage_samples;
    std::vector<std::optional<runner::TreeUsage>> out;
    for (runner::Job* job : jobs) {
      const auto& members = static_cast<FakeJob*>(job)->state->members;
      auto it = members.empty() ? world_->usage.end() : world_->usage.find(members[0]->info.pid);
      out.push_back(it == world_->usage.end() ? std::nullopt
                                              : std::optional<runner::TreeUsage>(it->second));
    }
    return out;
  }

  std::vector<runner::PortHolder> port_holders(std::uint16_t port) override {
    std::lock_guard lock(world_->mutex);
    auto it = world_->port_holders.find(port);
    return it == world_->port_holders.end() ? std::vector<runner::PortHolder>{} : it->second;
  }

  bool port_answers(std::uint16_t port) override {
    std::lock_guard lock(world_->mutex);
    ++world_->port_tries;
    return world_->answering_ports.contains(port);
  }

  bool oom_killed(runner::Job&) override {
    std::lock_guard lock(world_->mutex);
    return world_->oom_kills;
  }

  std::string image_base_name(std::uint32_t pid) override {
    std::lock_guard lock(world_->mutex);
    auto it = world_->by_pid.find(pid);
    return it == world_->by_pid.end() ? std::string() : it->second->name;
  }

  base::Result<std::size_t> read(runner::PipeReader& reader, std::span<char> buffer) override {
    std::unique_lock lock(world_->mutex);
    Pipe& pipe = *static_cast<FakePipeReader&>(reader).pipe;
    ++pipe.readers_waiting;
    world_->changed.notify_all();
    world_->changed.wait(lock, [&] { return !pipe.chunks.empty() || pipe.closed; });
    --pipe.readers_waiting;
    if (pipe.chunks.empty())
      return 0;
    std::string& chunk = pipe.chunks.front();
    if (chunk.empty()) {  // a scripted interruption
      pipe.chunks.pop_front();
      return base::fail(base::ErrorCode::interrupted, {});
    }
    const std::size_t n = std::min(chunk.size(), buffer.size());
    std::memcpy(buffer.data(), chunk.data(), n);
    chunk.erase(0, n);
    if (chunk.empty())
      pipe.chunks.pop_front();
    world_->changed.notify_all();
    return n;
  }

  void run_detached(const std::string& program, const std::vector<std::string>& args) override {
    std::lock_guard lock(world_->mutex);
    world_->detached.push_back({program, args});
  }

  std::optional<std::string> decode_oem(std::string_view) override { return std::nullopt; }

  std::optional<std::string> env_var(const std::string& name) override {
    std::lock_guard lock(world_->mutex);
    auto it = world_->env.find(name);
    return it == world_->env.end() ? std::nullopt : std::optional<std::string>(it->second);
  }

  bool is_directory(const std::string& path) override {
    std::lock_guard lock(world_->mutex);
    return !world_->missing_dirs.contains(path);
  }

  // --- scripting ---

  void fail_next_spawn(base::Error error) {
    std::lock_guard lock(world_->mutex);
    world_->spawn_failures.push_back(std::move(error));
  }
  void fail_next_job() { set(world_->fail_job, true); }
  void fail_next_assign() { set(world_->fail_assign, true); }
  // The next resume fails: the process cannot be released, or (as on Linux, where the program is
  // executed at resume) its program fails to execute with `error`.
  void fail_next_resume(base::Error error = {base::ErrorCode::not_resumed, {}}) {
    std::lock_guard lock(world_->mutex);
    world_->resume_failure = std::move(error);
  }
  void fail_terminate(bool on) { set(world_->fail_terminate, on); }
  // When off, terminate_job succeeds but the processes end only when the test says so.
  void terminate_ends_processes(bool on) { set(world_->terminate_ends, on); }
  void set_env(const std::string& name, const std::string& value) {
    std::lock_guard lock(world_->mutex);
    world_->env[name] = value;
  }
  void set_missing_dir(const std::string& path) {
    std::lock_guard lock(world_->mutex);
    world_->missing_dirs.insert(path);
  }

  // While held, spawn() blocks before it creates anything.
  // What the job whose first process is `pid` uses from now on.
  void set_usage(std::uint32_t pid, runner::TreeUsage usage) {
    std::lock_guard lock(world_->mutex);
    world_->usage[pid] = std::move(usage);
  }
  void set_port_holders(std::uint16_t port, std::vector<runner::PortHolder> holders) {
    std::lock_guard lock(world_->mutex);
    world_->port_holders[port] = std::move(holders);
  }
  // Whether port_answers says yes for `port` from now on.
  void set_port_answers(std::uint16_t port, bool answers) {
    std::lock_guard lock(world_->mutex);
    if (answers)
      world_->answering_ports.insert(port);
    else
      world_->answering_ports.erase(port);
  }
  // How many times port_answers was called.
  int port_tries() {
    std::lock_guard lock(world_->mutex);
    return world_->port_tries;
  }
  // How many times sample_usage was asked about any job.
  int usage_samples() {
    std::lock_guard lock(world_->mutex);
    return world_->usage_samples;
  }

  void hold_spawns() { set(world_->hold_spawns, true); }
  // Whether every job reports a kill for lack of memory.
  void report_oom_kills(bool on) { set(world_->oom_kills, on); }
  void release_spawns() { set(world_->hold_spawns, false); }
  // Waits until a spawn is blocked at the door.
  bool wait_for_held_spawn() {
    std::unique_lock lock(world_->mutex);
    return world_->changed.wait_for(lock, kTimeout, [&] { return world_->spawns_waiting > 0; });
  }

  // Waits until the n-th spawn (1-based) has happened; its pid, or 0 on time-out.
  std::uint32_t wait_for_spawn(std::size_t n) {
    std::unique_lock lock(world_->mutex);
    world_->changed.wait_for(lock, kTimeout, [&] { return world_->procs.size() >= n; });
    return world_->procs.size() >= n ? world_->procs[n - 1]->info.pid : 0;
  }

  std::size_t spawn_count() {
    std::lock_guard lock(world_->mutex);
    return world_->procs.size();
  }

  ProcInfo info(std::uint32_t pid) {
    std::lock_guard lock(world_->mutex);
    return find(pid).info;
  }

  // Output of the process; an empty chunk stands for one interrupted read.
  void write_out(std::uint32_t pid, std::string bytes) { write(pid, false, std::move(bytes)); }
  void write_err(std::uint32_t pid, std::string bytes) { write(pid, true, std::move(bytes)); }
  void interrupt_next_read(std::uint32_t pid) { write(pid, false, std::string()); }

  // Ends the process; its pipes close with it unless `keep_pipes`: a process outside the job holds
  // them, so they stay open until close_pipes().
  void exit(std::uint32_t pid, std::optional<std::int32_t> code, bool keep_pipes = false) {
    std::lock_guard lock(world_->mutex);
    Proc& proc = find(pid);
    proc.keep_pipes = keep_pipes;
    end_locked(proc, code);
  }

  // Waits until the readers have taken everything written so far and wait for more: then every
  // line before has reached the reader's consumer.
  bool wait_for_output_taken(std::uint32_t pid) {
    std::unique_lock lock(world_->mutex);
    Proc& proc = find(pid);
    return world_->changed.wait_for(lock, kTimeout, [&] {
      for (auto* pipe : {proc.out.get(), proc.err.get()}) {
        if (pipe != nullptr && !pipe->closed &&
            (!pipe->chunks.empty() || pipe->readers_waiting == 0))
          return false;
      }
      return true;
    });
  }

  void close_pipes(std::uint32_t pid) {
    std::lock_guard lock(world_->mutex);
    close_pipes_locked(find(pid));
  }

  // Starts a process named `name` in the job of `parent`; its pid.
  std::uint32_t add_child(std::uint32_t parent, const std::string& name) {
    std::lock_guard lock(world_->mutex);
    Proc& p = find(parent);
    auto job = p.job.lock();
    if (!job)
      throw std::logic_error("the parent has no job");
    auto child = std::make_shared<Proc>();
    child->info.pid = world_->next_pid++;
    child->info.resumed = true;
    child->info.in_job = true;
    child->name = name;
    child->job = job;
    job->members.push_back(child);
    world_->by_pid[child->info.pid] = child;
    return child->info.pid;
  }

  int terminations() {
    std::lock_guard lock(world_->mutex);
    return world_->terminations;
  }

  // Jobs created so far whose last handle has been closed.
  int closed_jobs() {
    std::lock_guard lock(world_->mutex);
    return static_cast<int>(std::count_if(world_->jobs.begin(), world_->jobs.end(),
                                          [](const auto& weak) { return weak.expired(); }));
  }

  // Tools started with run_detached (the kill fallback among them).
  std::vector<std::vector<std::string>> detached_runs() {
    std::lock_guard lock(world_->mutex);
    std::vector<std::vector<std::string>> out;
    for (auto& [program, args] : world_->detached) {
      std::vector<std::string> line{program};
      line.insert(line.end(), args.begin(), args.end());
      out.push_back(line);
    }
    return out;
  }

  // Every pid that has not ended (direct children and processes started in jobs).
  std::vector<std::uint32_t> live_pids() {
    std::lock_guard lock(world_->mutex);
    std::vector<std::uint32_t> out;
    for (auto& [pid, proc] : world_->by_pid) {
      if (!proc->info.ended)
        out.push_back(pid);
    }
    return out;
  }

 private:
  static constexpr std::chrono::seconds kTimeout{20};

  struct Pipe {
    std::deque<std::string> chunks;
    bool closed = false;
    int readers_waiting = 0;
  };
  struct JobState;
  struct Proc {
    ProcInfo info;
    std::string name;
    std::shared_ptr<Pipe> out, err;
    std::weak_ptr<JobState> job;
    bool keep_pipes = false;
  };
  struct JobState {
    std::vector<std::shared_ptr<Proc>> members;
  };
  struct World {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Proc>> procs;  // spawn order
    std::map<std::uint32_t, std::shared_ptr<Proc>> by_pid;
    std::vector<std::weak_ptr<JobState>> jobs;
    std::uint32_t next_pid = 1000;
    std::deque<base::Error> spawn_failures;
    bool fail_job = false, fail_assign = false, fail_terminate = false;
    std::optional<base::Error> resume_failure;
    bool hold_spawns = false;
    bool oom_kills = false;
    bool terminate_ends = true;
    int spawns_waiting = 0;
    int terminations = 0;
    std::map<std::string, std::string> env;
    std::set<std::string> missing_dirs;
    std::vector<std::pair<std::string, std::vector<std::string>>> detached;
    std::map<std::uint32_t, runner::TreeUsage> usage;
    std::map<std::uint16_t, std::vector<runner::PortHolder>> port_holders;
    int usage_samples = 0;
    std::set<std::uint16_t> answering_ports;
    int port_tries = 0;
  };

  class FakeProcess final : public runner::Process {
   public:
    explicit FakeProcess(std::shared_ptr<Proc> p) : proc(std::move(p)) {}
    std::shared_ptr<Proc> proc;
  };
  class FakePipeReader final : public runner::PipeReader {
   public:
    explicit FakePipeReader(std::shared_ptr<Pipe> p) : pipe(std::move(p)) {}
    std::shared_ptr<Pipe> pipe;
  };
  // Closing the last handle ends every process still in the job.
  class FakeJob final : public runner::Job {
   public:
    explicit FakeJob(std::shared_ptr<World> w)
        : world(std::move(w)), state(std::make_shared<JobState>()) {}
    ~FakeJob() override {
      std::lock_guard lock(world->mutex);
      for (auto& member : state->members) {
        end_locked(*world, *member, 1);
        if (!member->keep_pipes)
          close_pipes_locked(*world, *member);
      }
    }
    std::shared_ptr<World> world;
    std::shared_ptr<JobState> state;
  };

  static std::string base_name(const std::string& program) {
    const auto slash = program.find_last_of("/\\");
    return slash == std::string::npos ? program : program.substr(slash + 1);
  }

  static bool take(bool& flag) { return std::exchange(flag, false); }

  void set(bool& flag, bool value) {
    std::lock_guard lock(world_->mutex);
    flag = value;
    world_->changed.notify_all();
  }

  Proc& find(std::uint32_t pid) {
    auto it = world_->by_pid.find(pid);
    if (it == world_->by_pid.end())
      throw std::logic_error("no fake process " + std::to_string(pid));
    return *it->second;
  }

  void write(std::uint32_t pid, bool to_err, std::string bytes) {
    std::lock_guard lock(world_->mutex);
    Proc& proc = find(pid);
    auto& pipe = to_err ? proc.err : proc.out;
    if (!pipe || pipe->closed)
      throw std::logic_error("the fake process has no open pipe");
    pipe->chunks.push_back(std::move(bytes));
    world_->changed.notify_all();
  }

  static void close_pipes_locked(World& world, Proc& proc) {
    for (auto* pipe : {&proc.out, &proc.err}) {
      if (*pipe)
        (*pipe)->closed = true;
    }
    world.changed.notify_all();
  }
  void close_pipes_locked(Proc& proc) { close_pipes_locked(*world_, proc); }

  static void end_locked(World& world, Proc& proc, std::optional<std::int32_t> code) {
    if (proc.info.ended)
      return;
    proc.info.ended = true;
    proc.info.code = code;
    if (!proc.keep_pipes)
      close_pipes_locked(world, proc);
    world.changed.notify_all();
  }
  void end_locked(Proc& proc, std::optional<std::int32_t> code) { end_locked(*world_, proc, code); }

  void kill_pid_tree(std::uint32_t pid) override {
    ProcessHost::kill_pid_tree(pid);  // records the tool run
    std::lock_guard lock(world_->mutex);
    if (auto it = world_->by_pid.find(pid); it != world_->by_pid.end())
      end_locked(*it->second, 1);
  }

  std::shared_ptr<World> world_;
};

}  // namespace ostrel::fakes
