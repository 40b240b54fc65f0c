// ostrel-job-holder: holds one supervised run the way ostrel does, then waits to be killed.
//
// usage: ostrel-job-holder cgroup|no-cgroup READY-FILE PROGRAM [ARG...]
// Writes READY-FILE once the run is resumed; runs until a signal ends it.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "posixproc/posix_host.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: ostrel-job-holder cgroup|no-cgroup READY-FILE PROGRAM [ARG...]\n", stderr);
    return 100;
  }
  ostrel::posixproc::PosixHostOptions options;
  options.use_cgroups = std::string(argv[1]) == "cgroup";
  ostrel::posixproc::PosixHost host(options);
  ostrel::runner::LaunchSpec spec;
  spec.program = argv[3];
  for (int i = 4; i < argc; ++i)
    spec.args.push_back({argv[i]});
  spec.cwd = "/";
  auto spawned = host.spawn(spec, ostrel::runner::SpawnMode::captured);
  if (!spawned) {
    std::fprintf(stderr, "spawn: %s\n", spawned.error().message.c_str());
    return 1;
  }
  ostrel::runner::JobHandle job = host.create_kill_on_close_job();
  host.assign(*job, *spawned->process);
  if (!host.resume(*spawned->process))
    return 1;
  {
    std::ofstream ready(std::string(argv[2]) + ".tmp");
    ready << host.process_id(*spawned->process) << "\n";
  }
  std::rename((std::string(argv[2]) + ".tmp").c_str(), argv[2]);
  for (;;)
    ::pause();
}
