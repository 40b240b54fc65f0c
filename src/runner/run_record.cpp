#include "runner/run_record.h"

#include <nlohmann/json.hpp>

namespace ostrel::runner {
namespace {

using Json = nlohmann::ordered_json;

template <typename T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json status_object(const CommandStatus& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["state"] = state_name(s.state);
  j["pid"] = optional_json(s.pid);
  j["startedAt"] = optional_json(s.started_at);
  j["endedAt"] = optional_json(s.ended_at);
  j["exitCode"] = optional_json(s.exit_code);
  j["restarts"] = s.restarts;
  j["nextRestartAt"] = optional_json(s.next_restart_at);
  return j;
}

Json line_object(const LogLine& line) {
  Json j = Json::object();
  j["seq"] = line.seq;
  j["ts"] = line.ts;
  j["kind"] = kind_name(line.kind);
  j["text"] = line.text;
  return j;
}

Json lines_array(const std::vector<LogLine>& lines) {
  Json array = Json::array();
  for (const LogLine& line : lines)
    array.push_back(line_object(line));
  return array;
}

std::string dump(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string_view state_name(RunState state) {
  switch (state) {
    case RunState::idle:
      return "idle";
    case RunState::running:
      return "running";
    case RunState::stopping:
      return "stopping";
    case RunState::stopped:
      return "stopped";
    case RunState::exited:
      return "exited";
    case RunState::failed:
      return "failed";
    case RunState::restarting:
      return "restarting";
  }
  return "idle";
}

bool is_active(RunState state) {
  return state == RunState::running || state == RunState::stopping || state == RunState::restarting;
}

std::string_view kind_name(LogKind kind) {
  switch (kind) {
    case LogKind::out:
      return "o";
    case LogKind::err:
      return "e";
    case LogKind::system:
      return "s";
  }
  return "s";
}

void append_line(CommandRun& run, LogLine line) {
  if (run.log.size() >= kLogCapacity)
    run.log.pop_front();
  if (run.pending.size() >= kPendingCapacity)
    run.pending.erase(run.pending.begin(),
                      run.pending.begin() + static_cast<std::ptrdiff_t>(kPendingDrop));
  run.pending.push_back(line);
  run.log.push_back(std::move(line));
}

CommandStatus status_of(const std::string& id, const CommandRun& run) {
  return CommandStatus{
      .id = id,
      .state = run.state,
      .pid = run.pid,
      .started_at = run.started_at,
      .ended_at = run.ended_at,
      .exit_code = run.exit_code,
      .restarts = run.restarts,
      .next_restart_at = run.next_restart_at,
  };
}

std::string status_json(const CommandStatus& status) {
  return dump(status_object(status));
}

std::string status_list_json(const std::vector<CommandStatus>& statuses) {
  Json array = Json::array();
  for (const CommandStatus& s : statuses)
    array.push_back(status_object(s));
  return dump(array);
}

std::string log_line_json(const LogLine& line) {
  return dump(line_object(line));
}

std::string logs_json(const std::vector<std::pair<std::string, std::vector<LogLine>>>& logs) {
  Json object = Json::object();
  for (const auto& [id, lines] : logs)
    object[id] = lines_array(lines);
  return dump(object);
}

std::string log_batches_json(
    const std::vector<std::pair<std::string, std::vector<LogLine>>>& batches) {
  Json array = Json::array();
  for (const auto& [id, lines] : batches) {
    Json batch = Json::object();
    batch["id"] = id;
    batch["lines"] = lines_array(lines);
    array.push_back(std::move(batch));
  }
  return dump(array);
}

}  // namespace ostrel::runner
