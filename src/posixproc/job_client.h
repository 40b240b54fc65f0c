// JobClient: ostrel's end of one run's job helper (ostrel-job, see job_protocol.h).
//
// start() orders a spare helper (spare_helper.h) or else posix_spawns one, with the command's
// streams (the command's environment travels in the helper's arguments; the helper keeps
// ostrel's own) and returns once the command is prepared and waiting (or failed to start). The
// client is held by the run's process and job objects; when the last holder lets go, the socket
// closes, the helper kills whatever is left of the job, and the helper is reaped through a pidfd
// (in the background when it is still finishing), so letting go never waits. While it runs, a run
// holds the socket and its output pipes, nothing more.
//
// Thread safety: every method may be called from any thread, concurrently; wait_exit may block
// on one thread while another lists or kills the job. Requests are serialised; whichever thread
// is waiting reads the socket for all of them.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"
#include "posixproc/job_protocol.h"
#include "posixproc/lost_job.h"
#include "posixproc/spare_helper.h"
#include "runner/process_host.h"

namespace ostrel::posixproc {

struct JobStart {
  std::string helper_path;                   // the ostrel-job executable
  std::vector<std::string> argv;             // the command; argv[0] is the program to find
  std::vector<std::string> envp;             // the command's whole environment, "NAME=value"
  std::optional<std::uint64_t> open_files;   // the command's soft limit of open files
  std::string cwd;                           // the command's folder; empty: ostrel's own
  std::optional<std::string> cgroup_parent;  // where to create the run's cgroup; none: no cgroup
  bool keep_on_close = false;                // a hand-off: closing does not kill the command
  int stdin_fd = -1;                         // the command's standard streams
  int stdout_fd = -1;
  int stderr_fd = -1;
};

class JobClient {
 public:
  // The run gets `spare` when one is given, greets with our version and takes the order;
  // otherwise (also when the spare has ended meanwhile) a helper of its own.
  static base::Result<std::shared_ptr<JobClient>> start(
      const JobStart& start, std::optional<SpareHelper> spare = std::nullopt);

  JobClient(const JobClient&) = delete;
  JobClient& operator=(const JobClient&) = delete;
  ~JobClient();

  pid_t child_pid() const { return child_pid_; }
  pid_t helper_pid() const { return helper_pid_; }

  // Lets the prepared command execute. When the exec failed, the error as a spawn reports it;
  // not_resumed when the helper did not answer.
  base::Result<void> resume();
  // Blocks until the direct child has ended; its code (128 + signal when killed), or none when
  // the helper is gone.
  std::optional<std::int32_t> wait_exit();
  // The helper has ended while the job was still ours (its control socket broke). Its tree has
  // then been killed here (lost_job.h), and the job's calls answer from the cgroup or session.
  bool lost();
  // SIGKILL to the direct child; it is still the helper's unreaped child, so never a reused pid.
  bool kill_child();
  // Asks the helper to kill every process of the job at once, without waiting for it: true when
  // the request was sent.
  bool kill_job();
  // The live processes of the job, oldest first.
  std::vector<std::uint32_t> list();

 private:
  JobClient() = default;

  // The client of a helper that has answered its order or arguments with `first`.
  static base::Result<std::shared_ptr<JobClient>> take_started(std::shared_ptr<JobClient> client,
                                                               const protocol::Message& first,
                                                               const JobStart& start);
  // Sends one request and waits for its reply.
  std::optional<protocol::Message> request(protocol::Op op);
  // Reads messages (or waits for the thread that does) until `done` holds or the socket breaks.
  template <typename Pred>
  void pump_until(std::unique_lock<std::mutex>& lock, Pred done);
  void dispatch(const protocol::Message& message);
  // Once the socket has broken: waits (briefly) for the helper to have ended, then kills what it
  // left. Only for a job that is not handed off.
  void end_lost_job();
  void mark_broken();

  base::UniqueFd socket_;
  pid_t helper_pid_ = -1;
  pid_t child_pid_ = -1;
  bool keep_on_close_ = false;
  std::optional<std::string> cgroup_dir_;  // the run's cgroup, if the helper could make one
  std::once_flag lost_once_;

  std::mutex request_mutex_;  // one request in flight

  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  bool reading_ = false;
  bool broken_ = false;
  bool exited_ = false;
  std::optional<std::int32_t> exit_code_;
  std::unique_ptr<protocol::Message> reply_;
};

}  // namespace ostrel::posixproc
