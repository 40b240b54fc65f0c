// ostrel-spawn-bench: what starting a supervised run costs on Linux, against a bare posix_spawn.
//
// usage: ostrel-spawn-bench [--runs N] [--resident-mb M]
//
// For /bin/true it measures, N times each, and prints the median and the 90th percentile:
//   - spawn-to-running: from the start request until the command has executed (posix_spawn
//     returns after the exec; the host's resume returns once the exec happened);
//   - the whole cycle: start, wait for the exit, read both pipes to their end, let go of the
//     run (the job helper then finishes and is reaped in the background);
//   - helper gone: the cycle until that helper has also been reaped;
// for the raw posix_spawn baseline and the host on both job paths (cgroup, when one is writable
// here, and cgroup-less). --resident-mb first touches M MiB, to show that the cost does not grow
// with the size of the application (nothing forks it). It also prints the job helper's resident
// size.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "posixproc/posix_host.h"
#include "posixproc/proc_tree.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using ostrel::runner::SpawnMode;

struct Sample {
  double to_running_us = 0;
  double cycle_us = 0;
  double helper_gone_us = 0;  // until the job helper has finished and been reaped
};

double us_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void report(const char* name, std::vector<Sample> samples) {
  auto stat = [&](auto field, double q) {
    std::vector<double> v;
    for (const Sample& s : samples)
      v.push_back(s.*field);
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
  };
  std::printf(
      "%-26s to running: median %6.0f us, p90 %6.0f us | cycle: median %6.0f us, p90 %6.0f us"
      " | helper gone: median %6.0f us\n",
      name, stat(&Sample::to_running_us, 0.5), stat(&Sample::to_running_us, 0.9),
      stat(&Sample::cycle_us, 0.5), stat(&Sample::cycle_us, 0.9),
      stat(&Sample::helper_gone_us, 0.5));
}

Sample raw_spawn() {
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  Sample s;
  auto start = Clock::now();
  pid_t pid;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
    std::exit(1);
  s.to_running_us = us_since(start);
  ::waitpid(pid, nullptr, 0);
  s.cycle_us = us_since(start);
  s.helper_gone_us = s.cycle_us;
  return s;
}

Sample host_run(ostrel::posixproc::PosixHost& host) {
  ostrel::runner::LaunchSpec spec;
  spec.program = "/bin/true";
  Sample s;
  pid_t helper = -1;
  auto start = Clock::now();
  {
    auto spawned = host.spawn(spec, SpawnMode::captured);
    if (!spawned) {
      std::fprintf(stderr, "spawn: %s\n", spawned.error().message.c_str());
      std::exit(1);
    }
    ostrel::runner::JobHandle job = host.create_kill_on_close_job();
    host.assign(*job, *spawned->process);
    if (!host.resume(*spawned->process))
      std::exit(1);
    s.to_running_us = us_since(start);
    helper = static_cast<pid_t>(host.helper_pid(*spawned->process));
    host.wait(*spawned->process);
    char buf[256];
    while (host.read(*spawned->stdout_reader, buf).value_or(0) > 0) {
    }
    while (host.read(*spawned->stderr_reader, buf).value_or(0) > 0) {
    }
  }
  s.cycle_us = us_since(start);
  while (::kill(helper, 0) == 0)
    ::sched_yield();
  s.helper_gone_us = us_since(start);
  return s;
}

// The helper's VmRSS, RssAnon and RssFile lines.
std::string helper_resident(ostrel::posixproc::PosixHost& host) {
  ostrel::runner::LaunchSpec spec;
  spec.program = "/bin/sleep";
  spec.args = {{"5"}};
  auto spawned = host.spawn(spec, SpawnMode::captured);
  if (!spawned)
    return "?";
  auto job = host.create_kill_on_close_job();
  host.assign(*job, *spawned->process);
  if (!host.resume(*spawned->process))
    return "?";
  pid_t child = static_cast<pid_t>(host.process_id(*spawned->process));
  pid_t helper =
      ostrel::posixproc::read_proc_info(child).value_or(ostrel::posixproc::ProcInfo{}).ppid;
  std::ifstream status("/proc/" + std::to_string(helper) + "/status");
  std::string out;
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:") || line.starts_with("RssAnon:") || line.starts_with("RssFile:"))
      out += " " + std::to_string(std::atol(line.c_str() + line.find(':') + 1)) + " KiB " +
             line.substr(0, line.find(':'));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 200;
  long resident_mb = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0)
      runs = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--resident-mb") == 0)
      resident_mb = std::atol(argv[i + 1]);
  }
  std::vector<char> ballast(static_cast<std::size_t>(resident_mb) << 20);
  for (std::size_t i = 0; i < ballast.size(); i += 4096)
    ballast[i] = 1;
  std::printf("%d runs of /bin/true each, %ld MiB resident ballast\n", runs, resident_mb);

  auto measure = [&](const char* name, const std::function<Sample()>& one) {
    one();  // warm up
    std::vector<Sample> samples;
    for (int i = 0; i < runs; ++i)
      samples.push_back(one());
    report(name, std::move(samples));
  };
  measure("posix_spawn (baseline)", raw_spawn);

  ostrel::posixproc::PosixHost plain({"", false});
  measure("host, cgroup-less job", [&] { return host_run(plain); });
  ostrel::posixproc::PosixHost grouped({"", true});
  if (grouped.cgroup_parent())
    measure("host, job with a cgroup", [&] { return host_run(grouped); });
  else
    std::printf("%-28s (no writable cgroup v2 subtree here)\n", "host, job with a cgroup");
  std::printf("job helper resident:%s\n", helper_resident(plain).c_str());
}
