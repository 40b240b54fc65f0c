// Supervisor: the run table and everything that changes it. It keeps every started command in one
// of the seven run states, starts runs (spawn suspended, contain in a job, resume), captures their
// output into bounded logs, watches each run end, restarts keep-alive commands with back-off, and
// publishes "status" and "logs" events.
//
//   auto sup = Supervisor::create({.host = host, .clock = clock, .events = sink,
//                                  .find_def = [&](const std::string& id) { ... }});
//   sup->start_log_pump();
//   sup->start("a1");          // returns once the process runs (or failed to start)
//   sup->stop("a1");           // returns at once; the exit watcher records "Stopped"
//
// Threads: each run owns one exit-watcher thread and, when its output is captured, two reader
// threads; one log-pump thread serves all commands. They are detached and hold a shared reference
// to the supervisor (the pump a weak one, so it ends with the supervisor).
//
// Locks: one run lock guards every CommandRun. It is never held while a process is created,
// while waiting, sleeping or sending an event, and never while the definitions are looked up
// (find_def takes the catalogue's own lock). Delayed work carries its run's token and changes a
// record only while the record's generation still equals it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/event_sink.h"
#include "base/result.h"
#include "catalogue/command_def.h"
#include "runner/process_host.h"
#include "runner/run_record.h"

namespace ostrel::runner {

class DoneChannel;

class Supervisor : public std::enable_shared_from_this<Supervisor> {
 public:
  // A copy of the current definition with this id, or none.
  using FindDef = std::function<std::optional<catalogue::CommandDef>(const std::string& id)>;

  struct Deps {
    std::shared_ptr<ProcessHost> host;
    std::shared_ptr<base::Clock> clock;
    std::shared_ptr<base::EventSink> events;
    FindDef find_def;
  };

  static std::shared_ptr<Supervisor> create(Deps deps);

  // --- run control ---

  // Fails with "Unknown command", "{name} is already running" or a start failure.
  base::Result<void> start(const std::string& id);
  void stop(const std::string& id);
  base::Result<void> restart(const std::string& id);
  void stop_all();
  // Terminates every tree at once without publishing anything: the application is ending. No run
  // is started afterwards (pending keep-alive and manual restarts are dropped).
  void kill_all();
  // Drops the record of a command that is not active.
  void forget(const std::string& id);
  // The tray's per-command item: stop when active, else start; errors are ignored.
  void toggle(const std::string& id);
  // A one-off copy of the command in a console window of its own, unsupervised.
  base::Result<void> open_in_terminal(const std::string& id);

  // --- status and logs ---

  std::vector<CommandStatus> statuses();
  std::optional<CommandStatus> status(const std::string& id);
  // Every record's log, oldest line first.
  std::vector<std::pair<std::string, std::vector<LogLine>>> logs();
  void clear_logs(const std::string& id);

  // One pass of the log pump: sends the pending lines of every command as one "logs" event.
  void pump_logs();
  // Starts the pump thread: pump_logs() every 100 ms for as long as the supervisor lives.
  void start_log_pump();

  // Waits (real time) until every reader and watcher thread has ended; false on time-out.
  bool wait_for_run_threads(std::chrono::milliseconds timeout);

  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;
  ~Supervisor();

 private:
  explicit Supervisor(Deps deps);

  // The start procedure; `token` is the run's, `keep_alive` counts a successful start as a
  // keep-alive restart.
  base::Result<void> start_run(const catalogue::CommandDef& def, std::uint64_t token,
                               bool keep_alive);
  base::Result<void> fail_start(const std::string& id, std::uint64_t token, std::string message);
  // Starts the readers and the watcher of a created run; false when a thread could not be made.
  bool hand_over(Spawned spawned, const std::string& id, std::uint64_t token, std::string* error);

  void read_output(PipeReaderHandle reader, LogKind kind, const std::string& id);
  void watch_run(ProcessHandle process, std::shared_ptr<DoneChannel> done, const std::string& id,
                 std::uint64_t token);
  // Starts the run that a watcher prepared under `token`, if its definition still exists.
  void start_prepared(const std::string& id, std::uint64_t token, bool keep_alive);

  // Callers hold the run lock.
  void push_line(CommandRun& run, LogKind kind, std::string text);
  CommandRun& find_or_create(const std::string& id);
  CommandRun* find(const std::string& id);
  void kill_tree(CommandRun& run);
  std::uint64_t draw_token() { return next_generation_.fetch_add(1); }

  // Publishes the run's current status. Call without run_lock_ held.
  void emit_status(const std::string& id);
  void emit_status(const CommandStatus& status);
  // Runs `body` on a detached thread counted by wait_for_run_threads.
  void spawn_run_thread(std::move_only_function<void()> body);
  // Sleeps `ms` of clock time, or less when kill_all runs meanwhile; false if it did.
  bool sleep_unless_closing(std::int64_t ms);

  Deps deps_;

  // Held while a status is read and published, so that statuses go out in the order their
  // states were reached and a state is published before any later one replaces it. Taken
  // before run_lock_, never while holding it.
  std::mutex emit_lock_;
  std::mutex run_lock_;
  std::unordered_map<std::string, CommandRun> runs_;
  std::atomic<std::uint64_t> next_seq_{1};
  std::atomic<std::uint64_t> next_generation_{1};

  // Set once by kill_all; wakes keep-alive delays. Guarded by closing_mutex_.
  std::mutex closing_mutex_;
  std::condition_variable closing_cv_;
  bool closing_ = false;

  struct RunThreads {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
  };
  std::shared_ptr<RunThreads> threads_ = std::make_shared<RunThreads>();
};

}  // namespace ostrel::runner
