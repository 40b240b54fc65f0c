#include "runner/process_host.h"

#include <algorithm>

#include "runner/port_probe.h"

namespace ostrel::runner {

std::vector<RemainingProcess> ProcessHost::remaining_processes(Job& job) {
  std::vector<RemainingProcess> remaining;
  for (std::uint32_t pid : job_process_ids(job)) {
    std::string name = image_base_name(pid);
    if (!is_console_host(name))
      remaining.push_back({pid, std::move(name)});
  }
  return remaining;
}

std::vector<std::optional<TreeUsage>> ProcessHost::sample_usage(std::span<Job* const> jobs) {
  return std::vector<std::optional<TreeUsage>>(jobs.size());
}

std::vector<PortHolder> ProcessHost::port_holders(std::uint16_t /*port*/) {
  return {};
}

bool ProcessHost::port_answers(std::uint16_t port) {
  return local_port_answers(port);
}

bool ProcessHost::oom_killed(Job&) {
  return false;
}

void ProcessHost::kill_tree(Job* job, std::optional<std::uint32_t> pid) {
  if (job != nullptr && terminate_job(*job))
    return;
  if (pid)
    kill_pid_tree(*pid);
}

void ProcessHost::kill_pid_tree(std::uint32_t pid) {
  run_detached("taskkill", {"/PID", std::to_string(pid), "/T", "/F"});
}

bool is_console_host(std::string_view name) {
  constexpr std::string_view kConsoleHost = "conhost.exe";
  return std::ranges::equal(name, kConsoleHost, [](char a, char b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == b;
  });
}

}  // namespace ostrel::runner
