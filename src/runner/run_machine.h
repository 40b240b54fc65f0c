// The supervisor's state machine: every event that can happen to a command's run, and for each
// run state what that event does, in one transition table (run_machine.cpp). A cell changes the
// record and writes its system lines under the run lock, and says what the supervisor must do
// once the lock is released (publish the status, end a tree, start a run, wait for a keep-alive
// restart). Nothing here waits, starts a process or sends an event.
//
//   RunEffects effects;
//   {
//     RunTable::Locked locked = table.lock();
//     effects = apply_run_event(locked, id, {.event = RunEvent::stop});
//   }
//   if (effects.publish) ...
//
// Events of delayed work (a start in progress, the exit watcher, the keep-alive timer) carry
// their run's token; when it no longer matches the record's generation, the event's stale
// action runs instead of its cell (a newer run or a cancellation owns the record).
//
// Thread safety: call with the run lock held, through the Locked view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "runner/process_host.h"
#include "runner/run_record.h"
#include "runner/run_table.h"

namespace ostrel::runner {

enum class RunEvent {
  start,            // start_command, start-up, the tray's start
  stop,             // stop_command, stop all, delete, the tray's stop
  restart,          // restart_command
  toggle,           // the tray's per-command item: stop when active, else start
  kill_all,         // the application is ending
  forget,           // the definition was deleted
  spawned,          // the process was created, contained and resumed
  spawn_failed,     // the launch line, the creation or the program's execution failed
  resume_failed,    // the created process could not be resumed
  handover_failed,  // no thread could be started to capture or watch the run
  job_lost,         // what held the run's tree ended first; the host ended the tree itself
  tree_remains,     // the direct child ended while other processes of its tree live
  tree_ended,       // nothing of the tree is left: the job is let go
  run_ended,        // the readers have finished, or the drain limit has passed
  backoff_elapsed,  // the keep-alive delay is over
  abandoned,        // the run prepared under the token cannot start: no definition, or quitting
  ready,            // the run's readyWhen is met (or a second has passed without one)
  awaited_ready,    // a command a waiting start waits for is ready
  awaited_ended,    // a command a waiting start waits for ended before it was ready
};
inline constexpr std::size_t kRunEventCount = 19;
inline constexpr std::size_t kRunStateCount = 8;

struct RunInput {
  explicit RunInput(RunEvent e, std::uint64_t t = 0) : event(e), token(t) {}

  RunEvent event;
  std::uint64_t token = 0;  // the run an event of delayed work belongs to
  // start, restart, toggle: the definition's name; none when the command has no definition.
  std::optional<std::string> name;
  // start, restart, toggle: the commands of the definition's startAfter, or why the order cannot
  // be followed (an unknown command, a cycle); a start is refused with that.
  std::vector<Awaited> after;
  std::optional<std::string> order_problem;
  // awaited_ready, awaited_ended: the command waited for; awaited_ended: how it ended ("stopped",
  // "exited", "failed") in `text`.
  std::string awaited;
  // spawned: the stored command text; spawn_failed, handover_failed: the message; job_lost: the
  // host's line about it; ready: the line that marks it ("Ready").
  std::string text;
  bool in_terminal = false;  // spawned
  // spawned: the start is a keep-alive restart; run_ended: the definition's autoRestart now.
  bool keep_alive = false;
  std::optional<std::uint32_t> pid;                 // spawned
  std::shared_ptr<const std::regex> ready_pattern;  // spawned: the readyWhen line pattern
  JobHandle job;                                    // spawned
  std::optional<std::int32_t> code;         // tree_remains, run_ended: the direct child's exit code
  bool oom_killed = false;                  // run_ended: the system killed part of it for memory
  std::string subject;                      // tree_remains: "The shell" or "The process"
  std::vector<RemainingProcess> remaining;  // tree_remains
  std::vector<std::string> notes;           // run_ended: lines explaining the end (a port in use)
};

// What to end once the run lock is released: the job, or else the pid's tree.
struct KillOrder {
  JobHandle job;
  std::optional<std::uint32_t> pid;
};

// A run that begin_run prepared: start_run(definition, token, keep_alive).
struct StartOrder {
  std::uint64_t token = 0;
  bool keep_alive = false;
};

// What the supervisor does after the cell, without the run lock, in this order.
struct RunEffects {
  bool publish = false;                       // publish_status
  JobHandle release;                          // let go of the record's job (it may end the tree)
  std::optional<KillOrder> kill;              // end this tree
  bool discard_spawned = false;               // spawned, but superseded: end the new process
  std::optional<StartOrder> start;            // start the prepared run
  std::optional<std::int64_t> restart_in_ms;  // wait, then backoff_elapsed under the same token
  std::optional<base::Error> refusal;  // the call is refused with this message; nothing changed
};

// Runs the cell of (input.event, the record's state) on the record of `id`. A command without a
// record counts as idle; only starts and start results create one.
RunEffects apply_run_event(RunTable::Locked& locked, const std::string& id, const RunInput& input);

// What a change of the record of `changed` means for the waiting starts: each one that waits for
// it learns that it is ready (awaited_ready) or that it ended (awaited_ended), and so on along
// the start order. Returns the effects of each cell applied, by the waiting command's id.
std::vector<std::pair<std::string, RunEffects>> follow_waiting_starts(RunTable::Locked& locked,
                                                                      const std::string& changed);

// Whether `event` starts a command in `state` (through its start order), rather than stopping it,
// being refused or doing nothing.
bool starts_command(RunEvent event, RunState state);

}  // namespace ostrel::runner
