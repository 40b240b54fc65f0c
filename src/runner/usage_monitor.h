// UsageMonitor: what the running commands use, sent to the page as the "usage" event every 2 s
// while someone watches ("watch_usage"), and nothing at all while no one does: the sampling
// thread exists only while watching is on.
//
//   UsageMonitor monitor(host, clock, events, table);
//   monitor.watch(true);   // one "usage" event at once, then one every 2 s
//   monitor.watch(false);  // returns once the thread has ended
//
// A command counts while its record is running or stopping and holds a job. Its CPU is the
// tree's CPU time since the previous sample of the same run, as a percentage of one core over
// the time between the two samples (since the run's start for its first sample). The monitor
// also remembers the ports each command was last seen listening on, for the port-in-use check
// after a run fails (port_conflicts.h); only what it sampled while watching is known.
//
// Thread safety: every member may be called from any thread. Takes the run lock only to copy the
// running jobs; samples and sends without it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/event_sink.h"
#include "runner/process_host.h"
#include "runner/run_table.h"
#include "runner/tree_usage.h"

namespace ostrel::runner {

inline constexpr std::int64_t kUsageIntervalMs = 2000;

class UsageMonitor {
 public:
  UsageMonitor(ProcessHost& host, base::Clock& clock, base::EventSink& events, RunTable& table)
      : host_(host), clock_(clock), events_(events), table_(table) {}
  UsageMonitor(const UsageMonitor&) = delete;
  UsageMonitor& operator=(const UsageMonitor&) = delete;
  ~UsageMonitor() { watch(false); }

  // Turns the "usage" events on or off; turning on what is on (or off what is off) changes
  // nothing.
  void watch(bool on);

  // One sample of every running command, in no particular order.
  std::vector<CommandUsage> sample();

  // The ports the command listened on when it was last seen listening on any.
  std::vector<ListeningPort> last_ports(const std::string& id);

 private:
  void run_watch();

  ProcessHost& host_;
  base::Clock& clock_;
  base::EventSink& events_;
  RunTable& table_;

  std::mutex control_mutex_;  // one watch() at a time
  std::thread thread_;

  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  bool on_ = false;
  struct Previous {
    std::uint64_t generation = 0;
    std::int64_t at_ms = 0;
    std::uint64_t cpu_time_us = 0;
  };
  std::unordered_map<std::string, Previous> previous_;
  std::unordered_map<std::string, std::vector<ListeningPort>> last_ports_;
};

}  // namespace ostrel::runner
