// ProcessHost: everything supervision needs from the operating system, as one seam.
//
// A supervised run is spawned suspended, put into a fresh kill-on-close job and only then
// resumed, so every process the command starts later is born inside the job:
//
//   auto spawned = host.spawn(spec, SpawnMode::captured);   // nothing of it has run yet
//   JobHandle job = host.create_kill_on_close_job();         // may be null: no job
//   if (job && !host.assign(*job, *spawned->process)) job.reset();
//   if (!host.resume(*spawned->process)) { host.kill(...); host.wait(...); }
//
// Implementations: Win32 (winproc), Linux (posixproc), and a fake for state-machine tests.
//
// Ownership: a ProcessHandle owns the process handle, not the process: destroying it neither
// waits for nor kills the process. A JobHandle is shared; when its last holder lets go, every
// process still in the job is killed. A PipeReader owns the parent's read end of one pipe.
//
// Thread safety: all operations may be called from any thread. kill and terminate_job may run
// while another thread is blocked in wait on the same process; read runs on the reader threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "runner/launch_line.h"
#include "runner/launch_spec.h"
#include "runner/tree_usage.h"

namespace ostrel::runner {

// Opaque per-host objects; each host derives its own.
class Process {
 public:
  virtual ~Process() = default;
};
class PipeReader {
 public:
  virtual ~PipeReader() = default;
};
class Job {
 public:
  virtual ~Job() = default;
};

using ProcessHandle = std::unique_ptr<Process>;
using PipeReaderHandle = std::unique_ptr<PipeReader>;
using JobHandle = std::shared_ptr<Job>;

enum class SpawnMode {
  captured,             // suspended, no window, stdin from the null device, stdout/stderr piped
  terminal_supervised,  // suspended, in a console window of its own, standard handles inherited
  console_handoff,      // a console window of its own, not suspended, not supervised
  detached_tool,        // no window, every standard handle on the null device
};

struct Spawned {
  ProcessHandle process;
  PipeReaderHandle stdout_reader;  // only in the captured mode
  PipeReaderHandle stderr_reader;  // only in the captured mode
};

struct RemainingProcess {
  std::uint32_t pid = 0;
  std::string name;  // executable base name; empty when it could not be read
};

// The environment and directory checks (LaunchEnvironment) are the host's too, so the supervisor
// builds launch lines against the host it runs on.
class ProcessHost : public LaunchEnvironment {
 public:
  // A failure's code is not_found when the program does not exist, otherwise other; its message
  // is the system's text + " (os error N)", or says what else went wrong.
  virtual base::Result<Spawned> spawn(const LaunchSpec& spec, SpawnMode mode) = 0;

  // Null when the job could not be created; a run without a job is allowed.
  virtual JobHandle create_kill_on_close_job() = 0;
  virtual bool assign(Job& job, Process& process) = 0;

  // After a success the process runs. Where the program is executed only now (Linux), its
  // failure to execute comes back as a spawn would report it; otherwise the code is not_resumed
  // (with no message).
  virtual base::Result<void> resume(Process& process) = 0;
  virtual std::uint32_t process_id(Process& process) = 0;

  // Ends the process with exit code 1; an already ended process is not an error.
  virtual void kill(Process& process) = 0;

  // Blocks until this process (not its tree) has ended; its exit code as signed 32 bits, or none
  // when the wait failed.
  virtual std::optional<std::int32_t> wait(Process& process) = 0;

  // Why the run could not be watched to its end, when something other than the command ended
  // (the job helper on Linux); the host has then ended the tree itself. None normally.
  virtual std::optional<std::string> run_lost(Process&) { return std::nullopt; }

  // Ends every process in the job at once.
  virtual bool terminate_job(Job& job) = 0;

  // The live processes of the job (at most 64 ids on Windows), oldest first.
  virtual std::vector<std::uint32_t> job_process_ids(Job& job) = 0;

  // Base name of the process's executable; empty when it cannot be read.
  virtual std::string image_base_name(std::uint32_t pid) = 0;

  // Bytes read into `buffer`; 0 means end of stream (every write end has been closed). The code
  // `interrupted` asks for the call again; any other failure ends the stream.
  virtual base::Result<std::size_t> read(PipeReader& reader, std::span<char> buffer) = 0;
  // Bytes a read would return at once, without waiting; none where the host cannot tell.
  virtual std::optional<std::size_t> bytes_waiting(PipeReader&) { return std::nullopt; }

  // Starts a tool in the detached mode without waiting for it; failures are ignored.
  virtual void run_detached(const std::string& program, const std::vector<std::string>& args) = 0;

  // Text of output that is not UTF-8, decoded from the console's (Windows) or the locale's
  // (POSIX) character set; none when it cannot be decoded that way.
  virtual std::optional<std::string> decode_oem(std::string_view bytes) = 0;

  // Whether the system killed a process of the job for lack of memory; false where the host
  // cannot tell. Asked while the job is still held, before it is let go.
  virtual bool oom_killed(Job& job);

  // The processes left in the job, in job_process_ids order, console hosts left out.
  virtual std::vector<RemainingProcess> remaining_processes(Job& job);

  // What each job's tree uses now, in the order of `jobs`; none for a job that cannot be read.
  // One call reads what the jobs share (the system's socket tables) once, so ask for every job
  // at once. Hosts that cannot measure report none for every job. A host may keep files open
  // from one call to the next; a call with no jobs lets go of them.
  virtual std::vector<std::optional<TreeUsage>> sample_usage(std::span<Job* const> jobs);

  // The processes that listen on `port` now (TCP or UDP, any address), lowest pid first; empty
  // when there are none or the host cannot tell.
  virtual std::vector<PortHolder> port_holders(std::uint16_t port);

  // Whether a TCP connection to localhost:port succeeds now (port_probe.h).
  virtual bool port_answers(std::uint16_t port);

  // The stop primitive: end the job, or else the pid's tree through the system's kill tool.
  // Never waits; the exit watcher observes the end.
  void kill_tree(Job* job, std::optional<std::uint32_t> pid);

 protected:
  // The fallback of kill_tree when there is no job or terminating it failed.
  virtual void kill_pid_tree(std::uint32_t pid);
};

// "conhost.exe", compared ASCII-case-insensitively: console hosts the system adds to a job.
bool is_console_host(std::string_view name);

}  // namespace ostrel::runner
