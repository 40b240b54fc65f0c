#include "runner/log_pump.h"

namespace ostrel::runner {

void send_pending_logs(RunTable& table, base::EventSink& events) {
  table.pending_signal()->lower();  // first: a line appended from now on raises it again
  const RunTable::PendingBatches batches = table.take_pending();
  if (!batches.empty())
    events.emit("logs", log_batches_json(batches));
}

}  // namespace ostrel::runner
