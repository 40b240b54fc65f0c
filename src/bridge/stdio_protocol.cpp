/*
 * Converts between lines of text and calls, replies and events. parse_call_line checks a line and
 * splits it into its three parts, and the *_line functions join finished pieces into one object.
 * Ids, results and payloads are inserted as they are and must already be valid JSON on one line,
 * while messages and names are quoted by json_string. LineWriter's lock keeps lines whole, so
 * replies and events for one stream must share one writer.
 */
#include "bridge/stdio_protocol.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/utf8.h"

namespace ostrel::bridge {
namespace {

// The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw and
// lose the reply. Line breaks in the text come out escaped, so the reply stays on one line.
std::string json_string(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The reader takes numbers beyond a double's range and lone surrogate escapes in values it only
// skips; a strict JSON reader on the caller's side would refuse its own id echoed back.
constexpr std::string_view kIdNotStrict =
    "The id is not strict JSON: it holds a number out of range or a lone surrogate escape";

// Deeper ids are refused: callers' own readers commonly stop at this depth.
constexpr std::size_t kMaxIdDepth = 128;

// The deepest nesting of arrays and objects in JSON text that has been checked.
std::size_t nesting_depth(std::string_view json) {
  // For [{"a":"]"}] the depth goes 1, 2, ignores the bracket inside the string, then returns to 0;
  // the answer is 2. A plain number or string gives 0.
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      // The depth is unsigned, so unbalanced text would wrap it around; the input must already be
      // well-formed.
      --depth;
    }
  }
  return deepest;
}

}  // namespace

base::Result<CallLine> parse_call_line(std::string_view line) {
  // Checked for the whole line first, because the id is later echoed byte for byte.
  if (!base::is_valid_utf8(line))
    return base::fail(base::ErrorCode::invalid_argument, "stream did not contain valid UTF-8");
  static constexpr std::array<std::string_view, 3> kFields = {"id", "cmd", "args"};
  CallLine call;
  bool has_id = false;
  bool has_cmd = false;
  // `field` is an index into kFields, so the branches below must follow that array's order. The
  // flags record what was seen, which lets the fields arrive in any order.
  auto read_field = [&](base::JsonReader& reader, std::size_t field) -> base::Result<void> {
    if (field == 0) {
      auto id = reader.read_raw();
      if (!id)
        return std::unexpected(id.error());
      // Echoed as sent: re-serialising would reorder keys and round numbers.
      if (nesting_depth(*id) > kMaxIdDepth)
        return base::fail(
            base::ErrorCode::invalid_argument,
            "The id is nested deeper than " + std::to_string(kMaxIdDepth) + " levels");
      // accept only validates and builds no value. An id of 1e999, for example, is refused here
      // because it overflows a double.
      if (!nlohmann::json::accept(*id))
        return base::fail(base::ErrorCode::invalid_argument, std::string(kIdNotStrict));
      call.id_json = std::string(*id);
      has_id = true;
    } else if (field == 1) {
      auto cmd = reader.read_string();
      if (!cmd)
        return std::unexpected(cmd.error());
      call.cmd = std::move(*cmd);
      has_cmd = true;
    } else {
      // Must be an object, but stays as text, the form in which CommandTable::call takes it.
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
  // Flags are tested rather than empty strings, so "cmd":"" counts as present and is left for the
  // command lookup to refuse.
  if (!has_id)
    return base::fail(base::ErrorCode::invalid_argument, "missing field `id`");
  if (!has_cmd)
    return base::fail(base::ErrorCode::invalid_argument, "missing field `cmd`");
  // Emptiness is a reliable sign of absence here, since even an empty object has the text "{}".
  if (call.args_json.empty())
    call.args_json = "{}";
  return call;
}

// With id 7 and result null the line is {"id":7,"ok":null}.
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
  // Held across all three calls, so another thread can't get between the text and its line break.
  // The flush matters because a stream to a pipe is usually block-buffered, and the reader would
  // be left waiting.
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void StdioEventSink::emit(std::string_view name, std::string payload_json) {
  out_->write(event_line(name, payload_json));
}

}  // namespace ostrel::bridge
