#include "posixproc/job_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>

#include "base/system_error.h"
#include "posixproc/cgroup.h"
#include "posixproc/helper_reaper.h"
#include "posixproc/helper_spawn.h"
#include "posixproc/sys.h"

namespace ostrel::posixproc {

using protocol::Op;
using protocol::Stage;

namespace {

base::Error other_error(std::string message) {
  return {base::ErrorCode::other, std::move(message)};
}

base::Error start_failure(const protocol::Header& header, const JobStart& start) {
  int error = header.value;
  switch (header.stage) {
    case Stage::exec:
      return {error == ENOENT ? base::ErrorCode::not_found : base::ErrorCode::other,
              base::system_error_text(error)};
    case Stage::prepare:
      return other_error(start.cwd + ": " + base::system_error_text(error));
    default:
      return other_error(base::system_error_text(error));
  }
}

// Reads one packet; false at end of file or on a packet too short to be a message.
bool receive_header(int socket, protocol::Message& message) {
  ssize_t n;
  do {
    n = ::recv(socket, &message, sizeof message, 0);
  } while (n < 0 && errno == EINTR);
  return n >= static_cast<ssize_t>(sizeof(protocol::Header));
}

// The helper's arguments after its path (job/helper_main.cpp).
std::vector<std::string> helper_arguments(const JobStart& start) {
  std::vector<std::string> args;
  if (start.cgroup_parent) {
    args.emplace_back("--cgroup-parent");
    args.push_back(*start.cgroup_parent);
  }
  if (start.keep_on_close)
    args.emplace_back("--keep");
  if (!start.cwd.empty()) {
    args.emplace_back("--cwd");
    args.push_back(start.cwd);
  }
  if (start.open_files) {
    args.emplace_back("--open-files");
    args.push_back(std::to_string(*start.open_files));
  }
  // The command's environment is for the command alone: a LD_PRELOAD in it must not load into
  // the helper, which runs with ostrel's own.
  for (const std::string& entry : start.envp) {
    args.emplace_back("--env");
    args.push_back(entry);
  }
  args.emplace_back("--");
  args.insert(args.end(), start.argv.begin(), start.argv.end());
  return args;
}

enum class Greeting { ours, ended, foreign };

Greeting read_greeting(int socket) {
  protocol::Message first;
  if (!receive_header(socket, first))
    return Greeting::ended;
  return first.header.op == Op::hello && first.header.value == protocol::kVersion
             ? Greeting::ours
             : Greeting::foreign;
}

const char kForeignHelper[] = "the job helper is from another version of ostrel";
const char kHelperEnded[] = "the job helper ended before the command started";

}  // namespace

base::Result<std::shared_ptr<JobClient>> JobClient::start(const JobStart& start,
                                                          std::optional<SpareHelper> spare) {
  const std::vector<std::string> args = helper_arguments(start);
  const std::array<int, 3> streams{start.stdin_fd, start.stdout_fd, start.stderr_fd};
  // A spare that has ended meanwhile, even one that ended after taking the order (nothing of the
  // command runs before resume), is no error: the run starts a helper of its own instead.
  if (spare && spare->can_hold(start.keep_on_close, start.cgroup_parent) &&
      SpareHelper::fits(args)) {
    const Greeting greeting = read_greeting(spare->socket());
    if (greeting == Greeting::foreign)
      return std::unexpected(other_error(kForeignHelper));
    if (greeting == Greeting::ours && spare->send_order(args, streams)) {
      std::shared_ptr<JobClient> client(new JobClient);
      std::tie(client->socket_, client->helper_pid_) = spare->release();
      protocol::Message first;
      if (receive_header(client->socket_.get(), first))
        return take_started(std::move(client), first, start);
    }
  }
  spare.reset();

  std::shared_ptr<JobClient> client(new JobClient);
  int pair[2];
  if (sys::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
    return std::unexpected(other_error(base::last_system_error_text()));
  client->socket_.reset(pair[0]);
  base::UniqueFd theirs(pair[1]);
  std::vector<std::string> argv{start.helper_path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::expected<pid_t, int> pid = spawn_helper(argv, streams, theirs.get());
  if (!pid)
    return std::unexpected(other_error("could not start the job helper " + start.helper_path +
                                       ": " + base::system_error_text(pid.error())));
  client->helper_pid_ = *pid;
  theirs.reset();
  switch (read_greeting(client->socket_.get())) {
    case Greeting::ours:
      break;
    case Greeting::ended:
      return std::unexpected(other_error(kHelperEnded));
    case Greeting::foreign:
      return std::unexpected(other_error(kForeignHelper));
  }
  protocol::Message first;
  if (!receive_header(client->socket_.get(), first))
    return std::unexpected(other_error(kHelperEnded));
  return take_started(std::move(client), first, start);
}

base::Result<std::shared_ptr<JobClient>> JobClient::take_started(std::shared_ptr<JobClient> client,
                                                                 const protocol::Message& first,
                                                                 const JobStart& start) {
  client->keep_on_close_ = start.keep_on_close;
  if (start.cgroup_parent)
    client->cgroup_dir_ =
        *start.cgroup_parent + "/" + run_cgroup_name(::getpid(), client->helper_pid_);
  if (first.header.op != Op::started)
    return std::unexpected(start_failure(first.header, start));
  client->child_pid_ = first.header.value;
  return client;
}

JobClient::~JobClient() {
  // Closing the socket tells the helper to kill the job; it exits once that is done, and is
  // reaped in the background meanwhile.
  socket_.reset();
  if (lost())
    remove_lost_job_cgroup({cgroup_dir_, child_pid_});
  if (helper_pid_ > 0)
    let_go_of_helper(helper_pid_);
}

void JobClient::dispatch(const protocol::Message& message) {
  switch (message.header.op) {
    case Op::exited:
      exited_ = true;
      exit_code_ = message.header.value;
      break;
    case Op::empty:
      break;
    default:
      reply_ = std::make_unique<protocol::Message>(message);
      break;
  }
}

template <typename Pred>
void JobClient::pump_until(std::unique_lock<std::mutex>& lock, Pred done) {
  while (!done() && !broken_) {
    if (reading_) {
      changed_.wait(lock);
      continue;
    }
    reading_ = true;
    lock.unlock();
    auto message = std::make_unique<protocol::Message>();
    ssize_t n = ::recv(socket_.get(), message.get(), sizeof *message, 0);
    int error = errno;
    lock.lock();
    reading_ = false;
    if (n >= static_cast<ssize_t>(sizeof(protocol::Header)))
      dispatch(*message);
    else if (!(n < 0 && error == EINTR))
      broken_ = true;
    changed_.notify_all();
  }
}

bool JobClient::lost() {
  std::lock_guard lock(mutex_);
  return broken_;
}

void JobClient::mark_broken() {
  {
    std::lock_guard lock(mutex_);
    broken_ = true;
  }
  changed_.notify_all();
  end_lost_job();
}

void JobClient::end_lost_job() {
  if (keep_on_close_)
    return;  // a hand-off is the user's to end
  std::call_once(lost_once_, [this] {
    // The socket closes as the helper exits; once it has exited, what it leaves behind is ours.
    base::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, helper_pid_, 0)));
    if (pidfd) {
      pollfd ended{pidfd.get(), POLLIN, 0};
      ::poll(&ended, 1, 1000);
    }
    kill_lost_job({cgroup_dir_, child_pid_});
  });
}

std::optional<protocol::Message> JobClient::request(Op op) {
  std::lock_guard request_lock(request_mutex_);
  protocol::Header header{op, 0, Stage::none, 0};
  ssize_t n;
  do {
    n = ::send(socket_.get(), &header, sizeof header, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof header)) {
    mark_broken();
    return std::nullopt;
  }
  std::unique_lock lock(mutex_);
  pump_until(lock, [&] { return reply_ != nullptr; });
  if (!reply_) {
    lock.unlock();
    end_lost_job();
    return std::nullopt;
  }
  protocol::Message reply = *reply_;
  reply_.reset();
  return reply;
}

base::Result<void> JobClient::resume() {
  auto reply = request(Op::resume);
  if (reply && reply->header.op == Op::resumed)
    return {};
  if (reply && reply->header.op == Op::resume_failed)
    return std::unexpected(start_failure(reply->header, JobStart{}));
  return base::fail(base::ErrorCode::not_resumed, {});
}

std::optional<std::int32_t> JobClient::wait_exit() {
  std::unique_lock lock(mutex_);
  pump_until(lock, [&] { return exited_; });
  const std::optional<std::int32_t> code = exit_code_;
  const bool broken = broken_;
  lock.unlock();
  if (broken)
    end_lost_job();
  return code;
}

bool JobClient::kill_child() {
  auto reply = request(Op::kill_child);
  return reply && reply->header.op == Op::done && reply->header.value == 1;
}

bool JobClient::kill_job() {
  // Not serialised with the requests that wait for a reply, and never blocking: a helper that
  // is stopped or busy must not hold up the stop (the packet is one message either way).
  protocol::Header header{Op::kill_job, 0, Stage::none, 0};
  ssize_t n;
  do {
    n = ::send(socket_.get(), &header, sizeof header, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof header))
    return true;
  if (n < 0 && errno == EAGAIN)
    return false;  // the helper lives, but its socket is full
  // The helper is gone: the tree it held was ended when that was found, or is ended now.
  mark_broken();
  return true;
}

std::vector<std::uint32_t> JobClient::list() {
  std::vector<std::uint32_t> pids;
  if (lost() && !keep_on_close_) {
    const LostJob job{cgroup_dir_, child_pid_};
    for (pid_t pid : lost_job_members(job))
      pids.push_back(static_cast<std::uint32_t>(pid));
    if (pids.empty())
      remove_lost_job_cgroup(job);
    return pids;
  }
  auto reply = request(Op::list);
  if (lost() && !keep_on_close_)
    return list();  // found broken just now
  if (!reply || reply->header.op != Op::processes)
    return pids;
  std::size_t count = std::min<std::size_t>(reply->header.count, protocol::kMaxPids);
  for (std::size_t i = 0; i < count; ++i)
    pids.push_back(static_cast<std::uint32_t>(reply->pids[i]));
  return pids;
}

}  // namespace ostrel::posixproc
