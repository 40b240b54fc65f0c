// Supervisor: runs the commands. It keeps every started command in one of the eight run states
// (the transition table of run_machine.h), starts runs (spawn suspended, contain in a job,
// resume), and composes the rest: the run table (run_table.h), output capture
// (output_capture.h), the exit watcher (exit_watcher.h), the log pump (log_pump.h), the usage
// monitor (usage_monitor.h) and the port-in-use check after a run ends (port_conflicts.h).
//
//   auto sup = Supervisor::create({.host = host, .clock = clock, .events = sink,
//                                  .find_def = [&](const std::string& id) { ... }});
//   sup->start_log_pump();
//   sup->start("a1");          // returns once the process runs (or failed to start)
//   sup->stop("a1");           // returns at once; the exit watcher records "Stopped"
//
// Every change of a record is one event of the table, applied under the run lock; what follows
// from it (publishing the status, ending a tree, starting a run) happens after the lock is
// released. Statuses are published by publish_status alone, in the order their states were
// reached.
//
// Threads: each run owns one exit-watcher thread and, when its output is captured, two reader
// threads, and while it waits for readiness by time or port, one readiness thread; one log-pump
// thread serves all commands. They are detached and hold a shared reference
// to the supervisor (the pump a weak one, so it ends with the supervisor).
//
// Locks: the run lock guards every CommandRun. It is never held while a process is created or
// ended, while waiting, sleeping or sending an event, and never while the definitions are looked
// up (find_def takes the catalogue's own lock). Delayed work carries its run's token and changes
// a record only while the record's generation still equals it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/event_sink.h"
#include "base/result.h"
#include "catalogue/command_def.h"
#include "catalogue/ready_when.h"
#include "runner/exit_watcher.h"
#include "runner/output_capture.h"
#include "runner/port_conflicts.h"
#include "runner/process_host.h"
#include "runner/run_machine.h"
#include "runner/run_record.h"
#include "runner/run_table.h"
#include "runner/run_threads.h"
#include "runner/usage_monitor.h"

namespace ostrel::runner {

class Supervisor : public std::enable_shared_from_this<Supervisor> {
 public:
  using FindDef = runner::FindDef;

  struct Deps {
    std::shared_ptr<ProcessHost> host;
    std::shared_ptr<base::Clock> clock;
    std::shared_ptr<base::EventSink> events;
    FindDef find_def;
  };

  static std::shared_ptr<Supervisor> create(Deps deps);

  // --- run control ---

  // Starts the command through its start order: first those of its startAfter that are not
  // active (each once, through their own orders); it starts once all of them are ready and
  // waits until then. Fails with "Unknown command", "{name} is already running", an order that
  // cannot be followed, or a start failure (of one it starts after: "{name}: {message}").
  base::Result<void> start(const std::string& id);
  // Starts each of `ids` that is not active, in this order, through the start order, each
  // command at most once (also those started for another's order); the first failure is
  // returned after all were tried.
  base::Result<void> start_all(const std::vector<std::string>& ids);
  void stop(const std::string& id);
  base::Result<void> restart(const std::string& id);
  void stop_all();
  // Ends every tree at once without publishing anything, then waits (at most a couple of
  // seconds) until they are gone: the application is ending. No run is started afterwards
  // (pending keep-alive and manual restarts are dropped).
  void kill_all();
  // Drops the record of a command that is not active.
  void forget(const std::string& id);
  // The tray's per-command item: stop when active, else start; errors are ignored.
  void toggle(const std::string& id);
  // Appends a system line to the command's log, when it has a record.
  void note(const std::string& id, std::string text);
  // A one-off copy of the command in a console window of its own, unsupervised.
  base::Result<void> open_in_terminal(const std::string& id);

  // --- status and logs ---

  std::vector<CommandStatus> statuses() { return table_.statuses(); }
  std::optional<CommandStatus> status(const std::string& id) { return table_.status(id); }
  // Every record's log, oldest line first.
  RunTable::Batches logs() { return table_.logs(); }
  void clear_logs(const std::string& id) { table_.clear_logs(id); }

  // One pass of the log pump: sends the pending lines of every command as one "logs" event (true
  // when there were any) and packs the quiet logs.
  bool pump_logs();
  // Starts the pump thread for as long as the supervisor lives: pump_logs() on the next tick of
  // a 100 ms cadence after a line was appended, and on the ones after until a pass finds nothing;
  // no wake-ups while nothing is pending.
  void start_log_pump();

  // --- usage ---

  // What the running commands use, and the "usage" events ("watch_usage").
  UsageMonitor& usage() { return usage_; }

  // Waits (real time) until every reader and watcher thread has ended; false on time-out.
  bool wait_for_run_threads(std::chrono::milliseconds timeout) {
    return threads_.wait_all(timeout);
  }

  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;
  ~Supervisor();

 private:
  explicit Supervisor(Deps deps);

  // Applies one event under the run lock together with what it means for the waiting starts
  // (follow_waiting_starts), publishes the statuses the cells ask for, then lets go of a
  // released job, ends the tree the cell named and starts the waiting runs it let go ahead.
  // Returns what is left to do.
  RunEffects dispatch(const std::string& id, RunInput input);
  // An event from the exit watcher, with what follows it: a restart now, or after the delay.
  void report(const std::string& id, RunInput input);
  void publish_status(const std::optional<CommandStatus>& status);

  // start, restart or toggle through the start order; `tried` holds the commands this action
  // has started already. A command started for another's order names itself in its failure.
  base::Result<void> start_in_order(const std::string& id, RunEvent event,
                                    std::unordered_set<std::string>& tried, bool for_another);
  bool active(const std::string& id);

  // The start procedure; `token` is the run's, `keep_alive` counts a successful start as a
  // keep-alive restart.
  base::Result<void> start_run(const catalogue::CommandDef& def, std::uint64_t token,
                               bool keep_alive);
  base::Result<void> fail_start(const std::string& id, std::uint64_t token, std::string message);
  // The run `token` is ready; `line` says so in its log.
  void mark_ready(const std::string& id, std::uint64_t token, std::string line);
  // Whether the run `token` is the command's current run, running and not ready yet.
  bool awaits_ready(const std::string& id, std::uint64_t token);
  // For a readyWhen other than a line pattern: a thread that waits a second, or tries the port
  // every 250 ms, while the run waits for readiness, and then marks it ready.
  void watch_readiness(const std::string& id, std::uint64_t token,
                       const catalogue::ReadyWhen& ready);
  // Starts the readers and the watcher of a created run; fails when a thread could not be made.
  base::Result<void> hand_over(Spawned spawned, const std::string& id, std::uint64_t token);
  // Starts the run prepared under `token`, if its definition still exists and the application
  // is not ending.
  void start_prepared(const std::string& id, const StartOrder& order);

  bool closing();
  // Sleeps `ms` of clock time, or less when kill_all runs meanwhile; false if it did.
  bool sleep_unless_closing(std::int64_t ms);

  Deps deps_;
  RunTable table_;
  OutputCapture capture_;
  UsageMonitor usage_;
  PortConflicts conflicts_;
  ExitWatcher watcher_;
  RunThreads threads_;

  // Held while an event is applied and its status published, so that statuses go out in the
  // order their states were reached. Taken before the run lock, never while holding it.
  std::mutex emit_lock_;

  // Set once by kill_all; wakes keep-alive delays. Guarded by closing_mutex_.
  std::mutex closing_mutex_;
  std::condition_variable closing_cv_;
  bool closing_ = false;
};

}  // namespace ostrel::runner
