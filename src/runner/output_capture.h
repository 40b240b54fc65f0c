// OutputCapture: the body of a captured run's reader threads. Each reads one pipe to its end,
// cuts the bytes into lines, cleans each line (output_text.h) and appends it to the command's
// log, taking the run lock once per line.
//
// Thread safety: one capture serves every run; read() runs on many threads at once.
#pragma once

#include <string>

#include "runner/process_host.h"
#include "runner/run_record.h"
#include "runner/run_table.h"

namespace ostrel::runner {

class OutputCapture {
 public:
  OutputCapture(ProcessHost& host, RunTable& table) : host_(host), table_(table) {}

  // Reads `reader` of the run `token` until its end of stream (or a read error). Lines of an
  // earlier run still belong to the command; a deleted command's are dropped, and so are those of
  // a run whose job was lost.
  void read(PipeReader& reader, LogKind kind, const std::string& id, std::uint64_t token);

 private:
  ProcessHost& host_;
  RunTable& table_;
};

}  // namespace ostrel::runner
