#include "runner/run_record.h"

#include <nlohmann/json.hpp>

#include "base/utf8.h"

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
  if (s.exit_reason)
    j["exitReason"] = *s.exit_reason;
  if (s.ready)
    j["ready"] = *s.ready;
  if (s.waiting_for)
    j["waitingFor"] = *s.waiting_for;
  return j;
}

// Log lines are written straight into the text, without a JSON tree: a "logs" event can carry
// thousands of lines of many commands, and a tree would cost several times the lines themselves.
void append_string(std::string& out, std::string_view text) {
  std::string repaired;
  if (!base::is_valid_utf8(text)) {
    repaired = base::to_valid_utf8(text);
    text = repaired;
  }
  out += '"';
  std::size_t plain = 0;  // start of the run of characters that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20)
      continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[(c >> 4) & 0xF];
        out += kHex[c & 0xF];
      }
    }
  }
  out.append(text.substr(plain));
  out += '"';
}

void append_line_json(std::string& out, const LineView& line) {
  out += "{\"seq\":";
  out += std::to_string(line.seq);
  out += ",\"ts\":";
  out += std::to_string(line.ts);
  out += ",\"kind\":\"";
  out += kind_name(line.kind);
  out += "\",\"text\":";
  append_string(out, line.text);
  out += '}';
}

template <typename Lines>
void append_lines_json(std::string& out, const Lines& lines) {
  out += '[';
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      out += ',';
    const auto& line = lines[i];
    append_line_json(out, LineView{line.seq, line.ts, line.kind, line.text});
  }
  out += ']';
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
    case RunState::waiting:
      return "waiting";
  }
  return "idle";
}

bool is_active(RunState state) {
  return state == RunState::running || state == RunState::stopping ||
         state == RunState::restarting || state == RunState::waiting;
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

bool is_ready(const CommandRun& run) {
  return run.state == RunState::running && run.ready;
}

void append_line(CommandRun& run, const LogLine& line) {
  run.log.append(line.seq, line.ts, line.kind, line.text);
}

std::vector<LogLine> pending_lines(const CommandRun& run) {
  return run.log.copy_pending().to_lines();
}

CommandStatus status_of(const std::string& id, const CommandRun& run) {
  std::optional<std::vector<std::string>> waiting_for;
  if (run.state == RunState::waiting) {
    waiting_for.emplace();
    for (const Awaited& awaited : run.waiting_for)
      waiting_for->push_back(awaited.id);
  }
  return CommandStatus{
      .id = id,
      .state = run.state,
      .pid = run.pid,
      .started_at = run.started_at,
      .ended_at = run.ended_at,
      .exit_code = run.exit_code,
      .restarts = run.restarts,
      .next_restart_at = run.next_restart_at,
      .exit_reason = run.exit_reason,
      .ready = run.state == RunState::running ? std::optional<bool>(run.ready) : std::nullopt,
      .waiting_for = std::move(waiting_for),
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
  std::string out;
  append_line_json(out, LineView{line.seq, line.ts, line.kind, line.text});
  return out;
}

std::string logs_json(const std::vector<std::pair<std::string, std::vector<LogLine>>>& logs) {
  std::string out = "{";
  for (std::size_t i = 0; i < logs.size(); ++i) {
    if (i > 0)
      out += ',';
    append_string(out, logs[i].first);
    out += ':';
    append_lines_json(out, logs[i].second);
  }
  out += '}';
  return out;
}

template <typename Lines>
std::string batches_json(const std::vector<std::pair<std::string, Lines>>& batches) {
  std::string out = "[";
  for (std::size_t i = 0; i < batches.size(); ++i) {
    if (i > 0)
      out += ',';
    out += "{\"id\":";
    append_string(out, batches[i].first);
    out += ",\"lines\":";
    append_lines_json(out, batches[i].second);
    out += '}';
  }
  out += ']';
  return out;
}

std::string log_batches_json(const std::vector<std::pair<std::string, LineBatch>>& batches) {
  return batches_json(batches);
}

std::string log_batches_json(
    const std::vector<std::pair<std::string, std::vector<LogLine>>>& batches) {
  return batches_json(batches);
}

}  // namespace ostrel::runner
