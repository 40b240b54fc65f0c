// The line protocol of ostrel-bridge: one JSON object per line in, one per line out.
//
//   in:  {"id": <any JSON>, "cmd": "<name>", "args": {...}}     ("args" may be left out)
//   out: {"id": <same>, "ok": <result>} | {"id": <same>, "err": "<message>"}
//        {"event": "<name>", "payload": <payload>}
//
// A line that is not such an object is answered {"id": null, "err": "<what is wrong>"}, and so is
// an id that a strict JSON reader would refuse (a number beyond a double's range, a lone
// surrogate escape, nesting deeper than 128).
//
// Thread safety: the functions are pure; LineWriter and StdioEventSink may be used from any
// thread, and whole lines never interleave.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/event_sink.h"
#include "base/result.h"

namespace ostrel::bridge {

struct CallLine {
  std::string id_json;    // the caller's id, its text exactly as sent, echoed in the reply
  std::string cmd;        // the command name
  std::string args_json;  // the arguments object ("{}" when absent)
};

// Reads one input line; the failure's message is what is wrong with it.
base::Result<CallLine> parse_call_line(std::string_view line);

std::string ok_line(std::string_view id_json, std::string_view result_json);
std::string err_line(std::string_view id_json, std::string_view message);
std::string event_line(std::string_view name, std::string_view payload_json);

// Writes whole lines to a stream, one at a time, flushing each.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* out) : out_(out) {}
  // Writes `line` and a line break.
  void write(std::string_view line);

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

// Events as {"event": ..., "payload": ...} lines. There is no tray: refresh requests are dropped.
class StdioEventSink : public base::EventSink {
 public:
  explicit StdioEventSink(std::shared_ptr<LineWriter> out) : out_(std::move(out)) {}
  void emit(std::string_view name, std::string payload_json) override;
  void request_tray_refresh() override {}

 private:
  std::shared_ptr<LineWriter> out_;
};

}  // namespace ostrel::bridge
