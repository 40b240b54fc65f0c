// OutputCapture: the body of a captured run's reader threads. Each reads one pipe to its end,
// cuts the bytes into lines, cleans each line (output_text.h) and appends it to the command's
// log, taking the run lock once per line. A line that matches the run's readyWhen pattern is
// reported to `on_ready`, after the lock is released.
//
// Thread safety: one capture serves every run; read() runs on many threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "runner/process_host.h"
#include "runner/run_record.h"
#include "runner/run_table.h"

namespace ostrel::runner {

class OutputCapture {
 public:
  using OnReady = std::function<void(const std::string& id, std::uint64_t token)>;

  OutputCapture(ProcessHost& host, RunTable& table, OnReady on_ready)
      : host_(host), table_(table), on_ready_(std::move(on_ready)) {}

  // Reads `reader` of the run `token` until its end of stream (or a read error). Lines of an
  // earlier run still belong to the command; a deleted command's are dropped, and so are those of
  // a run whose job was lost.
  void read(PipeReader& reader, LogKind kind, const std::string& id, std::uint64_t token);

 private:
  ProcessHost& host_;
  RunTable& table_;
  OnReady on_ready_;
};

}  // namespace ostrel::runner
