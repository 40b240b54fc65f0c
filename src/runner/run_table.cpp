#include "runner/run_table.h"

#include <utility>

#include "base/allocator.h"

namespace ostrel::runner {

CommandRun* RunTable::Locked::find(const std::string& id) {
  auto it = table_->runs_.find(id);
  return it == table_->runs_.end() ? nullptr : &it->second;
}

CommandRun& RunTable::Locked::find_or_create(const std::string& id) {
  return table_->runs_[id];
}

void RunTable::Locked::erase(const std::string& id) {
  table_->runs_.erase(id);
}

void RunTable::Locked::push_line(CommandRun& run, LogKind kind, std::string_view text) {
  push_line(run, kind, text, table_->clock_->now_ms());
}

void RunTable::Locked::push_line(CommandRun& run, LogKind kind, std::string_view text,
                                 std::int64_t ts) {
  run.log.append(table_->next_seq_.fetch_add(1), ts, kind, text);
  table_->pending_signal_->raise();
}

RunTable::Locked::~Locked() {
  lock_.unlock();
  if (notify_)
    table_->changed_.notify_all();
}

std::vector<CommandStatus> RunTable::statuses() {
  std::lock_guard lock(mutex_);
  std::vector<CommandStatus> out;
  out.reserve(runs_.size());
  for (const auto& [id, run] : runs_)
    out.push_back(status_of(id, run));
  return out;
}

std::optional<CommandStatus> RunTable::status(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(id);
  return it == runs_.end() ? std::nullopt : std::optional(status_of(id, it->second));
}

RunTable::Batches RunTable::logs() {
  std::lock_guard lock(mutex_);
  Batches out;
  out.reserve(runs_.size());
  for (const auto& [id, run] : runs_)
    out.emplace_back(id, run.log.lines());
  return out;
}

void RunTable::clear_logs(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (auto it = runs_.find(id); it != runs_.end()) {
    it->second.log.clear();
  }
}

RunTable::PendingBatches RunTable::take_pending() {
  std::lock_guard lock(mutex_);
  PendingBatches batches;
  for (auto& [id, run] : runs_) {
    if (run.log.pending() != 0)
      batches.emplace_back(id, run.log.take_pending());
    else
      quiet_.push_back(id);
  }
  return batches;
}

void RunTable::pack_quiet() {
  std::vector<std::pair<std::string, LineBatch>> lines;
  {
    std::lock_guard lock(mutex_);
    for (std::string& id : std::exchange(quiet_, {})) {
      auto it = runs_.find(id);
      if (it == runs_.end())
        continue;
      if (LineBatch copy = it->second.log.lines_to_pack(); !copy.empty())
        lines.emplace_back(std::move(id), std::move(copy));
    }
  }
  if (lines.empty())
    return;
  std::vector<std::pair<std::string, PackedLines>> packs;
  packs.reserve(lines.size());
  for (auto& [id, copy] : lines)
    packs.emplace_back(std::move(id), PackedLines(std::exchange(copy, {})));
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, pack] : packs) {
      if (auto it = runs_.find(id); it != runs_.end())
        it->second.log.put_pack(std::move(pack));
    }
  }
  // The rings the packs took the place of were grown step by step while their logs filled, and
  // most of those steps lie freed between blocks in use.
  base::release_free_memory();
}

bool RunTable::wait_until(const std::function<bool(Locked&)>& done,
                          std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Locked locked(*this);
  while (!done(locked)) {
    if (changed_.wait_until(locked.lock_, deadline) == std::cv_status::timeout)
      return done(locked);
  }
  return true;
}

}  // namespace ostrel::runner
