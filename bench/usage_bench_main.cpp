// ostrel-usage-bench: what one sampling pass over many running commands costs on Linux.
//
// usage: ostrel-usage-bench [--commands N] [--passes P] [--shell]
//
// Starts N commands (default 100) that sleep, each in its own job as the supervisor starts them
// (with --shell each is "/bin/sh -c 'sleep 600; true'", two processes per tree), then times P
// passes (default 50) of ProcessHost::sample_usage over all of them, on both job paths (cgroup,
// when one is writable here, and cgroup-less). It prints the median and the 90th percentile of
// the wall time and of this process's CPU time per pass; the goal is a pass under 5 ms of CPU.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "posixproc/posix_host.h"

namespace {

using ostrel::runner::SpawnMode;

double cpu_us() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double wall_us() {
  return std::chrono::duration<double, std::micro>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

struct Running {
  ostrel::runner::Spawned spawned;
  ostrel::runner::JobHandle job;
};

void run(const char* name, bool cgroups, int commands, int passes, bool shell) {
  ostrel::posixproc::PosixHostOptions options;
  options.use_cgroups = cgroups;
  ostrel::posixproc::PosixHost host(options);
  if (cgroups && !host.cgroup_parent()) {
    std::printf("%-10s skipped: no writable cgroup v2 subtree here\n", name);
    return;
  }

  ostrel::runner::LaunchSpec spec;
  if (shell) {
    spec.program = "/bin/sh";
    spec.args = {{"-c"}, {"sleep 600; true"}};
  } else {
    spec.program = "/bin/sleep";
    spec.args = {{"600"}};
  }
  std::vector<Running> runs;
  for (int i = 0; i < commands; ++i) {
    auto spawned = host.spawn(spec, SpawnMode::captured);
    if (!spawned) {
      std::fprintf(stderr, "spawn failed: %s\n", spawned.error().message.c_str());
      std::exit(1);
    }
    Running r{std::move(*spawned), host.create_kill_on_close_job()};
    host.assign(*r.job, *r.spawned.process);
    if (auto resumed = host.resume(*r.spawned.process); !resumed) {
      std::fprintf(stderr, "resume failed: %s\n", resumed.error().message.c_str());
      std::exit(1);
    }
    runs.push_back(std::move(r));
  }
  std::vector<ostrel::runner::Job*> jobs;
  for (Running& r : runs)
    jobs.push_back(r.job.get());

  // Let the shells start their children before measuring.
  timespec settle{0, 300'000'000};
  ::nanosleep(&settle, nullptr);

  std::vector<double> wall, cpu;
  std::uint32_t processes = 0;
  for (int p = 0; p < passes; ++p) {
    double w0 = wall_us();
    double c0 = cpu_us();
    auto usage = host.sample_usage(jobs);
    cpu.push_back(cpu_us() - c0);
    wall.push_back(wall_us() - w0);
    processes = 0;
    for (const auto& u : usage)
      processes += u ? u->processes : 0;
  }
  std::printf(
      "%-10s %d commands, %u processes: wall median %6.0f us, p90 %6.0f us | CPU median %6.0f "
      "us, p90 %6.0f us\n",
      name, commands, processes, quantile(wall, 0.5), quantile(wall, 0.9), quantile(cpu, 0.5),
      quantile(cpu, 0.9));
  for (Running& r : runs)
    host.terminate_job(*r.job);
  for (Running& r : runs)
    host.wait(*r.spawned.process);
}

}  // namespace

int main(int argc, char** argv) {
  int commands = 100;
  int passes = 50;
  bool shell = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--commands") == 0 && i + 1 < argc) {
      commands = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
      passes = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--shell") == 0) {
      shell = true;
    } else {
      std::fprintf(stderr, "usage: ostrel-usage-bench [--commands N] [--passes P] [--shell]\n");
      return 2;
    }
  }
  if (commands < 1 || passes < 1)
    return 2;
  run("cgroup", true, commands, passes, shell);
  run("no-cgroup", false, commands, passes, shell);
  return 0;
}
