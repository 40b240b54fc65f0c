#include "bridge/stdio_protocol.h"

#include <array>
#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/utf8.h"

namespace ostrel::bridge {
namespace {

std::string json_string(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The id in its compact form; the text as given when the JSON library cannot take it (a number
// beyond its range, say), which still names the same value to the caller.
std::string compact(std::string_view json) {
  auto value = nlohmann::json::parse(json, nullptr, false);
  if (value.is_discarded())
    return std::string(json);
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

base::Result<CallLine> parse_call_line(std::string_view line) {
  if (!base::is_valid_utf8(line))
    return base::fail(base::ErrorCode::invalid_argument, "stream did not contain valid UTF-8");
  static constexpr std::array<std::string_view, 3> kFields = {"id", "cmd", "args"};
  CallLine call;
  bool has_id = false;
  bool has_cmd = false;
  auto read_field = [&](base::JsonReader& reader, std::size_t field) -> base::Result<void> {
    if (field == 0) {
      auto id = reader.read_raw();
      if (!id)
        return std::unexpected(id.error());
      call.id_json = compact(*id);
      has_id = true;
    } else if (field == 1) {
      auto cmd = reader.read_string();
      if (!cmd)
        return std::unexpected(cmd.error());
      call.cmd = std::move(*cmd);
      has_cmd = true;
    } else {
      auto args = reader.read_raw_object();
      if (!args)
        return std::unexpected(args.error());
      call.args_json = std::string(*args);
    }
    return {};
  };
  auto read =
      base::read_json<void>(line, base::JsonPlace::line_column, [&](base::JsonReader& reader) {
        return reader.read_struct(
            "a call object", kFields, [&](std::size_t field) { return read_field(reader, field); },
            /*accept_array=*/false);
      });
  if (!read)
    return std::unexpected(read.error());
  if (!has_id)
    return base::fail(base::ErrorCode::invalid_argument, "missing field `id`");
  if (!has_cmd)
    return base::fail(base::ErrorCode::invalid_argument, "missing field `cmd`");
  if (call.args_json.empty())
    call.args_json = "{}";
  return call;
}

std::string ok_line(std::string_view id_json, std::string_view result_json) {
  std::string line = "{\"id\":";
  line += id_json;
  line += ",\"ok\":";
  line += result_json;
  line += '}';
  return line;
}

std::string err_line(std::string_view id_json, std::string_view message) {
  std::string line = "{\"id\":";
  line += id_json;
  line += ",\"err\":";
  line += json_string(message);
  line += '}';
  return line;
}

std::string event_line(std::string_view name, std::string_view payload_json) {
  std::string line = "{\"event\":";
  line += json_string(name);
  line += ",\"payload\":";
  line += payload_json;
  line += '}';
  return line;
}

void LineWriter::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void StdioEventSink::emit(std::string_view name, std::string payload_json) {
  out_->write(event_line(name, payload_json));
}

}  // namespace ostrel::bridge
