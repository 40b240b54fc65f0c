// PosixHost: the ProcessHost of Linux.
//
// Every spawn has a job helper (ostrel-job, job/helper_main.cpp) that holds the run's process
// tree together: it is the counterpart of a kill-on-close job object. After each resume the host
// keeps one spare helper started (spare_helper.h), which the next spawn takes. The Process and the
// Job of a run share that helper's JobClient; releasing the Job kills the tree, and closing the
// last holder (or ostrel's death, whatever the cause) makes the helper kill the tree and exit.
//
//   PosixHost host;                                  // finds ostrel-job (helper_location.h)
//   auto spawned = host.spawn(spec, SpawnMode::captured);  // prepared, waiting for resume
//   JobHandle job = host.create_kill_on_close_job();
//   host.assign(*job, *spawned->process);
//   host.resume(*spawned->process);                  // now the command executes
//
// With a writable cgroup v2 subtree each run also gets a cgroup of its own (listing from
// cgroup.procs, killing through cgroup.kill); options.use_cgroups = false forces the path
// without one. On a systemd desktop, call move_into_delegated_scope (systemd_scope.h) once before
// making the host, so that such a subtree exists.
//
// A bare program name is looked up on the PATH of the command's own environment (inherited plus
// the launch's additions). Exit codes of commands killed by a signal read as 128 + the signal
// number, as a shell reports them. Terminal modes start the command in a terminal emulator
// (terminal.h); the hand-off and detached modes are not suspended and are not killed when their
// handles are let go.
//
// Thread safety: as ProcessHost.
#pragma once

#include <optional>
#include <string>

#include "posixproc/spare_keeper.h"
#include "posixproc/tree_sampler.h"
#include "runner/process_host.h"

namespace ostrel::posixproc {

struct PosixHostOptions {
  // The job helper; empty: the running program's own (running_job_helper).
  std::string helper_path;
  // Give each run a cgroup where a writable cgroup v2 subtree exists; false forces the
  // cgroup-less path (the helper's subreaper tree alone).
  bool use_cgroups = true;
};

class PosixHost : public runner::ProcessHost {
 public:
  // Also raises the process's soft limit of open files to the hard limit (open_file_limit.h).
  explicit PosixHost(PosixHostOptions options = {});

  // Where the per-run cgroups are created; none on the cgroup-less path.
  const std::optional<std::string>& cgroup_parent() const { return cgroup_parent_; }
  const std::string& helper_path() const { return helper_path_; }
  // The pid of the job helper that holds this process's run (for diagnostics and benchmarks).
  std::uint32_t helper_pid(runner::Process& process);
  // The pid of the spare helper ready for the next start, if one is (diagnostics and tests).
  std::optional<std::uint32_t> spare_helper_pid();

  base::Result<runner::Spawned> spawn(const runner::LaunchSpec& spec,
                                      runner::SpawnMode mode) override;
  runner::JobHandle create_kill_on_close_job() override;
  bool assign(runner::Job& job, runner::Process& process) override;
  base::Result<void> resume(runner::Process& process) override;
  std::uint32_t process_id(runner::Process& process) override;
  void kill(runner::Process& process) override;
  std::optional<std::int32_t> wait(runner::Process& process) override;
  std::optional<std::string> run_lost(runner::Process& process) override;
  bool terminate_job(runner::Job& job) override;
  std::vector<std::uint32_t> job_process_ids(runner::Job& job) override;
  std::vector<std::optional<runner::TreeUsage>> sample_usage(
      std::span<runner::Job* const> jobs) override;
  std::vector<runner::PortHolder> port_holders(std::uint16_t port) override;
  // From the run cgroup's memory.events; false on the cgroup-less path.
  bool oom_killed(runner::Job& job) override;
  std::string image_base_name(std::uint32_t pid) override;
  base::Result<std::size_t> read(runner::PipeReader& reader, std::span<char> buffer) override;
  std::optional<std::size_t> bytes_waiting(runner::PipeReader& reader) override;
  void run_detached(const std::string& program, const std::vector<std::string>& args) override;
  std::optional<std::string> decode_oem(std::string_view bytes) override;
  std::optional<std::string> env_var(const std::string& name) override;
  bool is_directory(const std::string& path) override;

 protected:
  // Without a job: SIGKILL to the pid and all its descendants.
  void kill_pid_tree(std::uint32_t pid) override;

 private:
  std::string helper_path_;
  std::optional<std::string> cgroup_parent_;
  std::string charset_;  // the locale's character set, for decode_oem
  // The soft limit of open files ostrel started with, restored in every command; ostrel itself
  // runs with the hard limit (open_file_limit.h).
  std::optional<std::uint64_t> open_files_;
  TreeSampler sampler_;
  std::optional<SpareKeeper> spares_;  // made once the cgroup parent is known
};

// The locale character set named by the environment (LC_ALL, LC_CTYPE, LANG), e.g. "UTF-8".
std::string environment_charset();

// `bytes` converted from `charset` to UTF-8; none when the charset is UTF-8 or the bytes do not
// convert.
std::optional<std::string> decode_from_charset(std::string_view bytes, const std::string& charset);

}  // namespace ostrel::posixproc
