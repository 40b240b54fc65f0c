/*
 * Turns each running command's cumulative CPU counter into a percentage, against a baseline per
 * command id that every sample replaces. The thread started by watch() samples and emits until on_
 * turns false. control_mutex_ covers starting and joining that thread, mutex_ the flag, baselines
 * and ports.
 */
#include "runner/usage_monitor.h"

#include <algorithm>

namespace ostrel::runner {

void UsageMonitor::watch(bool on) {
  std::lock_guard control(control_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (on_ == on)
      return;
    on_ = on;
    if (on)
      previous_.clear();  // what was measured before is too old to count
  }
  if (on) {
    thread_ = std::thread([this] { run_watch(); });
    return;
  }
  changed_.notify_all();
  // Joined without mutex_ held, since the thread needs that lock to finish a sample and to see on_
  // change.
  if (thread_.joinable())
    thread_.join();
  host_.sample_usage({});  // no one watches: the host need keep nothing open for the next pass
}

void UsageMonitor::run_watch() {
  while (true) {
    events_.emit("usage", usage_json(sample()));
    std::unique_lock lock(mutex_);
    if (clock_.wait_until(lock, changed_, clock_.now_ms() + kUsageIntervalMs,
                          [this] { return !on_; }))
      return;
  }
}

std::vector<CommandUsage> UsageMonitor::sample() {
  struct Running {
    std::string id;
    std::uint64_t generation;
    std::int64_t started_at;
    JobHandle job;
  };
  std::vector<Running> running;
  {
    RunTable::Locked locked = table_.lock();
    for (auto& [id, run] : locked.records()) {
      if ((run.state == RunState::running || run.state == RunState::stopping) && run.job)
        running.push_back({id, run.generation, run.started_at.value_or(0), run.job});
    }
  }
  std::vector<Job*> jobs;
  for (const Running& r : running)
    jobs.push_back(r.job.get());
  std::vector<std::optional<TreeUsage>> usage = host_.sample_usage(jobs);
  const std::int64_t now = clock_.now_ms();

  std::vector<CommandUsage> out;
  std::lock_guard lock(mutex_);
  std::unordered_map<std::string, Previous> previous;
  for (std::size_t i = 0; i < running.size(); ++i) {
    // A job without a reading gets no new baseline either, so its next sample counts from the
    // run's start again.
    if (i >= usage.size() || !usage[i])
      continue;
    const Running& r = running[i];
    TreeUsage& u = *usage[i];
    // Another generation under the same id is a new run, whose CPU count starts from zero.
    Previous base{r.generation, r.started_at, 0};
    if (auto it = previous_.find(r.id);
        it != previous_.end() && it->second.generation == r.generation)
      base = it->second;
    const std::int64_t elapsed_ms = now - base.at_ms;
    double cpu = 0;
    // 500,000 us over 2,000 ms gives 25; two full cores give 200. The comparison also keeps the
    // unsigned subtraction from wrapping.
    if (elapsed_ms > 0 && u.cpu_time_us > base.cpu_time_us)
      cpu = 100.0 * static_cast<double>(u.cpu_time_us - base.cpu_time_us) /
            (static_cast<double>(elapsed_ms) * 1000.0);
    previous[r.id] = {r.generation, now, u.cpu_time_us};
    // Copied before the move below empties u.ports; an empty list leaves the earlier ports
    // remembered.
    if (!u.ports.empty())
      last_ports_[r.id] = u.ports;
    out.push_back({r.id, cpu, u.memory_bytes, u.processes, std::move(u.ports)});
  }
  previous_ = std::move(previous);
  return out;
}

std::vector<ListeningPort> UsageMonitor::last_ports(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = last_ports_.find(id);
  return it == last_ports_.end() ? std::vector<ListeningPort>{} : it->second;
}

}  // namespace ostrel::runner
