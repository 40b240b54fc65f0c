// The log pump: the lines every command appended since its last pass, sent as one "logs" event
// with one batch per command, at most once per 100 ms.
//
// The pump sleeps while nothing is pending. The first line appended after a quiet spell raises a
// PendingSignal; the pump wakes, waits for the next tick of its 100 ms cadence (counted from its
// start, so that lines of several commands within one interval still share an event), sends, and
// sleeps again once a pass finds nothing new.
//
// Thread safety: send_pending_logs takes the run lock only to move the pending lines out and
// sends after releasing it.
#pragma once

#include "base/event_sink.h"
#include "runner/run_table.h"

namespace ostrel::runner {

void send_pending_logs(RunTable& table, base::EventSink& events);

}  // namespace ostrel::runner
