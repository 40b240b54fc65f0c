// RunTable: one CommandRun per command id, the run lock that guards them, and the two counters
// that number lines and runs. Every read or write of a record goes through a Locked view, which
// holds the run lock for as long as it lives; the table's own readers (statuses, logs, the
// pending batches) take it for one short pass.
//
//   {
//     RunTable::Locked locked = table.lock();
//     if (CommandRun* run = locked.find(id))
//       locked.push_line(*run, LogKind::system, "Stopped");
//   }  // the run lock is released here
//
// Thread safety: every member may be called from any thread. Never wait, sleep, start a process
// or send an event while holding a Locked view.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "runner/pending_signal.h"
#include "runner/run_record.h"

namespace ostrel::runner {

class RunTable {
 public:
  using Batches = std::vector<std::pair<std::string, std::vector<LogLine>>>;
  using PendingBatches = std::vector<std::pair<std::string, LineBatch>>;

  explicit RunTable(std::shared_ptr<base::Clock> clock) : clock_(std::move(clock)) {}

  class Locked {
   public:
    CommandRun* find(const std::string& id);
    // Creates the record with its defaults when there is none.
    CommandRun& find_or_create(const std::string& id);
    void erase(const std::string& id);
    std::unordered_map<std::string, CommandRun>& records() { return table_->runs_; }

    // Numbers the line, stamps it with the clock and appends it to the log and the pending lines.
    void push_line(CommandRun& run, LogKind kind, std::string_view text);
    // The same with a time stamp taken by the caller.
    void push_line(CommandRun& run, LogKind kind, std::string_view text, std::int64_t ts);
    // A fresh run token.
    std::uint64_t draw_token() { return table_->next_generation_.fetch_add(1); }
    std::int64_t now_ms() { return table_->clock_->now_ms(); }
    // Wakes wait_until once the lock is released.
    void notify_waiters() { notify_ = true; }

    Locked(Locked&&) = delete;
    ~Locked();

   private:
    friend class RunTable;
    explicit Locked(RunTable& table) : table_(&table), lock_(table.mutex_) {}
    RunTable* table_;
    std::unique_lock<std::mutex> lock_;
    bool notify_ = false;
  };

  Locked lock() { return Locked(*this); }
  std::int64_t now_ms() { return clock_->now_ms(); }

  std::vector<CommandStatus> statuses();
  std::optional<CommandStatus> status(const std::string& id);
  // Every record's log, oldest line first.
  Batches logs();
  void clear_logs(const std::string& id);
  // Moves the pending lines of every record out, one batch per record that has any.
  PendingBatches take_pending();
  // Packs the logs of the records that had nothing pending at the last take_pending (quiet since
  // the one before). The compression runs without the run lock: the lines are copied under it,
  // and the packs put in their place under it again.
  void pack_quiet();
  // Raised by every appended line, for the log pump.
  const std::shared_ptr<PendingSignal>& pending_signal() const { return pending_signal_; }

  // Waits (real time, a shutdown limit) until `done` holds under the lock, re-checked whenever a
  // Locked view that called notify_waiters is released. False on time-out.
  bool wait_until(const std::function<bool(Locked&)>& done, std::chrono::milliseconds timeout);

 private:
  std::shared_ptr<base::Clock> clock_;
  std::mutex mutex_;  // the run lock
  std::condition_variable changed_;
  std::unordered_map<std::string, CommandRun> runs_;
  std::vector<std::string> quiet_;  // records found quiet by take_pending, for pack_quiet
  std::atomic<std::uint64_t> next_seq_{1};
  std::atomic<std::uint64_t> next_generation_{1};
  std::shared_ptr<PendingSignal> pending_signal_ = std::make_shared<PendingSignal>();
};

}  // namespace ostrel::runner
