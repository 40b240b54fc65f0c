// The log pump: the lines every command appended since its last pass, sent as one "logs" event
// with one batch per command, at most once per 100 ms.
//
// The pump sleeps while nothing is pending. The first line appended after a quiet spell raises a
// PendingSignal; the pump wakes, waits for the next tick of its 100 ms cadence (counted from its
// start, so that lines of several commands within one interval still share an event), sends, and
// sleeps again once a pass finds nothing new. Each pass also packs the logs that took no line
// since the pass before (RunTable::pack_quiet), so the pass that finds nothing packs the last.
//
// Thread safety: send_pending_logs takes the run lock only to move the pending lines out and
// sends after releasing it; packing takes it only to copy lines out and to put packs in.
#pragma once

#include "base/event_sink.h"
#include "runner/run_table.h"

namespace ostrel::runner {

// One pass; true when it sent lines.
bool send_pending_logs(RunTable& table, base::EventSink& events);

}  // namespace ostrel::runner
