// WinHost: the ProcessHost on the Win32 API.
//
//   WinHost host;
//   auto spawned = host.spawn(spec, runner::SpawnMode::captured);  // CreateProcessW, suspended
//   runner::JobHandle job = host.create_kill_on_close_job();
//   if (job && !host.assign(*job, *spawned->process)) job.reset();
//   host.resume(*spawned->process);                                 // NtResumeProcess
//
// Between spawn and assign the suspended child is outside any job: if this process died right
// then, the child would stay suspended forever. The supervisor keeps those steps adjacent.
//
// Thread safety: stateless; every operation may run on any thread at the same time as others.
#pragma once

#include "runner/process_host.h"

namespace ostrel::winproc {

class WinHost : public runner::ProcessHost {
 public:
  base::Result<runner::Spawned> spawn(const runner::LaunchSpec& spec,
                                      runner::SpawnMode mode) override;
  runner::JobHandle create_kill_on_close_job() override;
  bool assign(runner::Job& job, runner::Process& process) override;
  base::Result<void> resume(runner::Process& process) override;
  std::uint32_t process_id(runner::Process& process) override;
  void kill(runner::Process& process) override;
  std::optional<std::int32_t> wait(runner::Process& process) override;
  bool terminate_job(runner::Job& job) override;
  std::vector<std::uint32_t> job_process_ids(runner::Job& job) override;
  std::vector<std::optional<runner::TreeUsage>> sample_usage(
      std::span<runner::Job* const> jobs) override;
  std::vector<runner::PortHolder> port_holders(std::uint16_t port) override;
  std::string image_base_name(std::uint32_t pid) override;
  base::Result<std::size_t> read(runner::PipeReader& reader, std::span<char> buffer) override;
  void run_detached(const std::string& program, const std::vector<std::string>& args) override;
  std::optional<std::string> decode_oem(std::string_view bytes) override;
  std::optional<std::string> env_var(const std::string& name) override;
  bool is_directory(const std::string& path) override;
};

}  // namespace ostrel::winproc
