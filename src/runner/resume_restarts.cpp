/*
 * Folds a burst of wake-up and network events into one round of restarts. The first event starts a
 * detached thread, later ones only move its deadline, and the restarts run once the deadline
 * passes unchanged. The deadline and flags are shared under the mutex, which is released before
 * any restart.
 */
#include "runner/resume_restarts.h"

#include <string>
#include <vector>

#include "base/detached_thread.h"

namespace ostrel::runner {

std::optional<ResumeReason> resume_reason_from_name(std::string_view name) {
  if (name == "sleep")
    return ResumeReason::sleep;
  if (name == "network")
    return ResumeReason::network;
  return std::nullopt;
}

ResumeRestarts::ResumeRestarts(std::weak_ptr<Supervisor> supervisor,
                               std::shared_ptr<base::Clock> clock, Supervisor::FindDef find_def)
    : supervisor_(std::move(supervisor)),
      clock_(std::move(clock)),
      find_def_(std::move(find_def)) {}

void ResumeRestarts::notify(ResumeReason reason) {
  bool start_thread = false;
  {
    std::lock_guard lock(mutex_);
    due_ms_ = clock_->now_ms() + kResumeSettleMs;
    woke_ = woke_ || reason == ResumeReason::sleep;
    // Only the event that finds no waiting thread starts one; shared_from_this needs the object to
    // be owned by a shared_ptr, and the captured pointer keeps it alive until settle returns.
    start_thread = !waiting_;
    waiting_ = true;
  }
  changed_.notify_all();
  if (start_thread)
    base::start_detached([self = shared_from_this()] { self->settle(); });
}

void ResumeRestarts::settle() {
  ResumeReason reason = ResumeReason::network;
  {
    std::unique_lock lock(mutex_);
    // A later event moves the deadline on; wait again until it stands.
    std::int64_t due = 0;
    do {
      due = due_ms_;
      // Events at 0 and 1500 ms move the deadline from 2000 to 3500.
      clock_->wait_until(lock, changed_, due, [&] { return due_ms_ != due; });
    } while (due_ms_ != due);
    reason = woke_ ? ResumeReason::sleep : ResumeReason::network;
    woke_ = false;
    // Cleared in the same locked section that saw the final deadline, so a later event starts a
    // new thread.
    waiting_ = false;
  }
  restart_marked(reason);
}

void ResumeRestarts::restart_marked(ResumeReason reason) {
  std::shared_ptr<Supervisor> supervisor = supervisor_.lock();
  if (!supervisor)
    return;
  const char* line = reason == ResumeReason::sleep ? "Restarted after the machine woke up"
                                                   : "Restarted after a network change";
  for (const CommandStatus& status : supervisor->statuses()) {
    if (status.state != RunState::running && status.state != RunState::restarting)
      continue;
    const std::optional<catalogue::CommandDef> def = find_def_(status.id);
    if (!def || !def->restart_on_resume)
      continue;
    // Noted first, so the reason precedes the restart's own lines.
    supervisor->note(status.id, line);
    (void)supervisor->restart(status.id);
  }
}

}  // namespace ostrel::runner
