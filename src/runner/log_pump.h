// The log pump's pass: the lines every command appended since the last pass, sent as one "logs"
// event with one batch per command. The supervisor runs it every 100 ms on one thread.
//
// Thread safety: takes the run lock only to move the pending lines out; sends after releasing it.
#pragma once

#include "base/event_sink.h"
#include "runner/run_table.h"

namespace ostrel::runner {

void send_pending_logs(RunTable& table, base::EventSink& events);

}  // namespace ostrel::runner
