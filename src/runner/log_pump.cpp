#include "runner/log_pump.h"

namespace ostrel::runner {

bool send_pending_logs(RunTable& table, base::EventSink& events) {
  table.pending_signal()->lower();  // first: a line appended from now on raises it again
  const RunTable::PendingBatches batches = table.take_pending();
  if (!batches.empty())
    events.emit("logs", log_batches_json(batches));
  table.pack_quiet();  // after the event, which should not wait for it
  return !batches.empty();
}

}  // namespace ostrel::runner
