// ResumeRestarts: after the machine wakes from sleep or the network changes, restarts every running
// or restarting command whose definition asks for it (restartOnResume), once per burst of such
// events: the restarts happen 2 s after the last event, each with a system line saying why.
//
//   auto resume = std::make_shared<ResumeRestarts>(supervisor, clock, find_def);
//   resume->notify(ResumeReason::sleep);   // from logind, the network monitor or a bridge call
//
// A thread lives only while a burst is waiting to settle, so nothing wakes up while idle.
// Thread safety: notify may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "runner/supervisor.h"

namespace ostrel::runner {

enum class ResumeReason { sleep, network };

// "sleep" and "network", as the bridge names them.
std::optional<ResumeReason> resume_reason_from_name(std::string_view name);

inline constexpr std::int64_t kResumeSettleMs = 2000;

class ResumeRestarts : public std::enable_shared_from_this<ResumeRestarts> {
 public:
  ResumeRestarts(std::weak_ptr<Supervisor> supervisor, std::shared_ptr<base::Clock> clock,
                 Supervisor::FindDef find_def);

  void notify(ResumeReason reason);

 private:
  void settle();
  void restart_marked(ResumeReason reason);

  std::weak_ptr<Supervisor> supervisor_;
  std::shared_ptr<base::Clock> clock_;
  Supervisor::FindDef find_def_;

  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  bool waiting_ = false;     // a settle thread runs
  std::int64_t due_ms_ = 0;  // 2 s after the latest event
  bool woke_ = false;        // the burst holds a wake-up, which names it
};

}  // namespace ostrel::runner
