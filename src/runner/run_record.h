// The runtime records of supervision: what a command is doing now (RunState, CommandStatus), what
// it has printed (LogLine), and the core's private per-command record (CommandRun) that holds both
// together with the run's job and flags. Also their JSON forms, which the page reads.
//
// Thread safety: plain values. The supervisor keeps its CommandRun records under its run lock and
// hands out copies only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/line_store.h"
#include "runner/log_line.h"
#include "runner/process_host.h"

namespace ostrel::runner {

// waiting: started, but held back until the commands of its startAfter are ready.
enum class RunState { idle, running, stopping, stopped, exited, failed, restarting, waiting };

// "idle", "running", ... as in JSON.
std::string_view state_name(RunState state);

// running, stopping, restarting and waiting: a run, a scheduled restart or a held-back start
// belongs to the command.
bool is_active(RunState state);

// The public status of one command, as the page sees it.
struct CommandStatus {
  std::string id;
  RunState state = RunState::idle;
  std::optional<std::uint32_t> pid;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> ended_at;
  std::optional<std::int32_t> exit_code;
  std::uint32_t restarts = 0;
  std::optional<std::int64_t> next_restart_at;
  // What the last run's exit meant ("The program was not found"); sent only when known.
  std::optional<std::string> exit_reason;
  // Whether the run counts as ready (readyWhen); sent only while running.
  std::optional<bool> ready;
  // The ids of the commands a waiting start still waits for; sent only while waiting.
  std::optional<std::vector<std::string>> waiting_for;

  friend bool operator==(const CommandStatus&, const CommandStatus&) = default;
};

// A command a waiting start waits for, with its name for the lines about it.
struct Awaited {
  std::string id;
  std::string name;

  friend bool operator==(const Awaited&, const Awaited&) = default;
};

struct CommandRun {
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> ended_at;
  std::optional<std::int64_t> next_restart_at;
  // The newest lines; those appended since the last "logs" event are its pending ones.
  LineStore log;
  std::optional<std::uint32_t> pid;
  std::optional<std::int32_t> exit_code;
  std::optional<std::string> exit_reason;
  std::uint64_t generation = 0;  // the current run's token; 0 is never drawn
  JobHandle job;
  std::uint32_t restarts = 0;
  std::uint32_t backoff = 0;  // keep-alive restarts in the current back-off series
  bool stop_requested = false;
  bool restart_requested = false;
  // The current run is ready; until then, the output line that makes it so, if its readyWhen is
  // a line pattern.
  bool ready = false;
  std::shared_ptr<const std::regex> ready_pattern;
  // While waiting: the commands of its startAfter that are not ready yet, in that order.
  std::vector<Awaited> waiting_for;
  // The run whose tree the host had to end itself (run_lost): its readers' lines are dropped.
  std::uint64_t lost_generation = 0;
  RunState state = RunState::idle;
};

// Running and ready: the commands that start after it may start.
bool is_ready(const CommandRun& run);

// Appends an already numbered line to the log and to the pending lines, dropping what the caps
// require.
void append_line(CommandRun& run, const LogLine& line);

// Copies of the pending lines, oldest first.
std::vector<LogLine> pending_lines(const CommandRun& run);

CommandStatus status_of(const std::string& id, const CommandRun& run);

// Compact JSON of each form; every text is valid UTF-8 on output (invalid bytes become U+FFFD).
std::string status_json(const CommandStatus& status);
std::string status_list_json(const std::vector<CommandStatus>& statuses);
std::string log_line_json(const LogLine& line);
// {"id": [lines...], ...}
std::string logs_json(const std::vector<std::pair<std::string, std::vector<LogLine>>>& logs);
// [{"id": ..., "lines": [...]}, ...]
std::string log_batches_json(const std::vector<std::pair<std::string, LineBatch>>& batches);
std::string log_batches_json(
    const std::vector<std::pair<std::string, std::vector<LogLine>>>& batches);

}  // namespace ostrel::runner
