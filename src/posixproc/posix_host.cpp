#include "posixproc/posix_host.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "base/system_error.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "posixproc/cgroup.h"
#include "posixproc/helper_location.h"
#include "posixproc/job_client.h"
#include "posixproc/open_file_limit.h"
#include "posixproc/proc_tree.h"
#include "posixproc/program_search.h"
#include "posixproc/sys.h"
#include "posixproc/terminal.h"
#include "posixproc/tree_sampler.h"

extern char** environ;

namespace ostrel::posixproc {

using runner::SpawnMode;

namespace {

class PosixProcess : public runner::Process {
 public:
  explicit PosixProcess(std::shared_ptr<JobClient> client) : client_(std::move(client)) {}
  JobClient& client() { return *client_; }
  const std::shared_ptr<JobClient>& shared() const { return client_; }

 private:
  std::shared_ptr<JobClient> client_;
};

// Bound to one run's helper by assign. Letting go of the last reference kills what is in it,
// even while the run's process is still held elsewhere (a job object closes the same way).
class PosixJob : public runner::Job {
 public:
  ~PosixJob() override {
    if (auto client = bound())
      client->kill_job();
  }
  bool bind(std::shared_ptr<JobClient> client) {
    std::lock_guard lock(mutex_);
    if (client_ && client_ != client)
      return false;  // one run per job
    client_ = std::move(client);
    return true;
  }
  std::shared_ptr<JobClient> bound() {
    std::lock_guard lock(mutex_);
    return client_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<JobClient> client_;
};

// A read that finds less than this leaves the next one to wait kGatherMicroseconds first, so that
// a program that writes line by line is read in chunks rather than with a wake-up and a read per
// line (which cost more than the line). The wait is far below the log pump's interval, and short
// enough that such a program does not fill the pipe meanwhile.
constexpr ssize_t kLittle = 1024;
constexpr long kGatherMicroseconds = 500;

class PosixPipeReader : public runner::PipeReader {
 public:
  explicit PosixPipeReader(base::UniqueFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }
  bool found_little = false;  // by the last read

 private:
  base::UniqueFd fd_;
};

// The application environment with the launch's additions on top (a later pair wins).
std::vector<std::string> merged_environment(
    const std::vector<std::pair<std::string, std::string>>& additions) {
  std::vector<std::string> env;
  std::map<std::string, std::size_t, std::less<>> index;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    index.emplace(std::string(name), env.size());
    env.emplace_back(entry);
  }
  for (const auto& [name, value] : additions) {
    std::string entry = name + "=" + value;
    auto it = index.find(name);
    if (it != index.end()) {
      env[it->second] = std::move(entry);
    } else {
      index.emplace(name, env.size());
      env.push_back(std::move(entry));
    }
  }
  return env;
}

// A terminal emulator's program on this process's PATH.
std::optional<std::string> find_on_path(const std::string& name) {
  auto found = find_program(name, std::getenv("PATH"));
  return found ? std::optional(std::move(*found)) : std::nullopt;
}

std::string resolve_links(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr)
    return path;
  std::string out(real);
  std::free(real);
  return out;
}

base::UniqueFd open_null() {
  return base::UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
}

// Descriptors 0-2 must be open, or a new pipe could land on them and be mistaken for a standard
// stream when the helper's streams are set up.
void ensure_standard_fds() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int null_fd = ::open("/dev/null", O_RDWR);
      if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
      }
    }
  }
}

}  // namespace

PosixHost::PosixHost(PosixHostOptions options)
    : helper_path_(options.helper_path.empty() ? running_job_helper().string()
                                               : options.helper_path) {
  ensure_standard_fds();
  // What a job helper leaves behind when it dies becomes ours rather than init's, so that the
  // tree can still be ended (lost_job.h).
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  open_files_ = raise_open_file_limit();
  if (options.use_cgroups)
    cgroup_parent_ = writable_cgroup_parent();
  if (cgroup_parent_)
    remove_stale_run_cgroups(*cgroup_parent_);
  charset_ = environment_charset();
  spares_.emplace(helper_path_, cgroup_parent_);
}

base::Result<runner::Spawned> PosixHost::spawn(const runner::LaunchSpec& spec, SpawnMode mode) {
  std::vector<std::string> command{spec.program};
  for (const runner::LaunchArg& arg : spec.args)
    command.push_back(arg.text);

  bool terminal = mode == SpawnMode::terminal_supervised || mode == SpawnMode::console_handoff;
  if (terminal) {
    std::optional<TerminalEmulator> emulator =
        find_terminal(env_var("TERMINAL"), find_on_path, resolve_links);
    if (!emulator)
      return base::fail(base::ErrorCode::other, kNoTerminalMessage);
    command = terminal_argv(*emulator, command);
  }

  JobStart start;
  start.helper_path = helper_path_;
  start.argv = std::move(command);
  start.envp = merged_environment(spec.env);
  start.open_files = open_files_;
  start.cwd = spec.cwd;
  start.keep_on_close = mode == SpawnMode::console_handoff || mode == SpawnMode::detached_tool;
  if (!start.keep_on_close)
    start.cgroup_parent = cgroup_parent_;

  base::UniqueFd null_fd;
  base::UniqueFd out_read, out_write, err_read, err_write;
  if (mode == SpawnMode::captured || mode == SpawnMode::detached_tool) {
    null_fd = open_null();
    if (!null_fd)
      return base::fail(base::ErrorCode::other, base::last_system_error_text());
  }
  if (mode == SpawnMode::captured) {
    int out[2];
    int err[2];
    if (sys::pipe2(out, O_CLOEXEC) != 0)
      return base::fail(base::ErrorCode::other, base::last_system_error_text());
    out_read.reset(out[0]);
    out_write.reset(out[1]);
    if (sys::pipe2(err, O_CLOEXEC) != 0)
      return base::fail(base::ErrorCode::other, base::last_system_error_text());
    err_read.reset(err[0]);
    err_write.reset(err[1]);
    start.stdin_fd = null_fd.get();
    start.stdout_fd = out_write.get();
    start.stderr_fd = err_write.get();
  } else if (mode == SpawnMode::detached_tool) {
    start.stdin_fd = start.stdout_fd = start.stderr_fd = null_fd.get();
  } else {
    start.stdin_fd = 0;
    start.stdout_fd = 1;
    start.stderr_fd = 2;
  }

  // A hand-off never takes the spare: that has made a cgroup for its run already.
  auto client = JobClient::start(start, start.keep_on_close ? std::nullopt : spares_->take());
  if (!client)
    return std::unexpected(client.error());
  // Our copies of the write ends go now, so the readers see end of file when the command's last
  // process closes its own.
  out_write.reset();
  err_write.reset();

  runner::Spawned spawned;
  auto process = std::make_unique<PosixProcess>(std::move(*client));
  if (start.keep_on_close) {
    base::Result<void> resumed = process->client().resume();
    if (!resumed && resumed.error().code == base::ErrorCode::not_resumed)
      return base::fail(base::ErrorCode::other, "the program could not be executed");
    if (!resumed)
      return std::unexpected(resumed.error());
  }
  spawned.process = std::move(process);
  if (mode == SpawnMode::captured) {
    spawned.stdout_reader = std::make_unique<PosixPipeReader>(std::move(out_read));
    spawned.stderr_reader = std::make_unique<PosixPipeReader>(std::move(err_read));
  }
  return spawned;
}

std::uint32_t PosixHost::helper_pid(runner::Process& process) {
  return static_cast<std::uint32_t>(static_cast<PosixProcess&>(process).client().helper_pid());
}

runner::JobHandle PosixHost::create_kill_on_close_job() {
  return std::make_shared<PosixJob>();
}

bool PosixHost::assign(runner::Job& job, runner::Process& process) {
  return static_cast<PosixJob&>(job).bind(static_cast<PosixProcess&>(process).shared());
}

base::Result<void> PosixHost::resume(runner::Process& process) {
  base::Result<void> resumed = static_cast<PosixProcess&>(process).client().resume();
  // The next start takes a spare: made now, once the command runs, it costs that start nothing.
  spares_->want();
  return resumed;
}

std::optional<std::uint32_t> PosixHost::spare_helper_pid() {
  std::optional<pid_t> pid = spares_->ready_pid();
  return pid ? std::optional(static_cast<std::uint32_t>(*pid)) : std::nullopt;
}

std::optional<std::string> PosixHost::run_lost(runner::Process& process) {
  if (static_cast<PosixProcess&>(process).client().lost())
    return "The job helper ended unexpectedly";
  return std::nullopt;
}

std::uint32_t PosixHost::process_id(runner::Process& process) {
  return static_cast<std::uint32_t>(static_cast<PosixProcess&>(process).client().child_pid());
}

void PosixHost::kill(runner::Process& process) {
  static_cast<PosixProcess&>(process).client().kill_child();
}

std::optional<std::int32_t> PosixHost::wait(runner::Process& process) {
  return static_cast<PosixProcess&>(process).client().wait_exit();
}

bool PosixHost::terminate_job(runner::Job& job) {
  std::shared_ptr<JobClient> client = static_cast<PosixJob&>(job).bound();
  return !client || client->kill_job();
}

std::vector<std::uint32_t> PosixHost::job_process_ids(runner::Job& job) {
  std::shared_ptr<JobClient> client = static_cast<PosixJob&>(job).bound();
  return client ? client->list() : std::vector<std::uint32_t>{};
}

std::vector<std::optional<runner::TreeUsage>> PosixHost::sample_usage(
    std::span<runner::Job* const> jobs) {
  std::vector<TreeSource> sources;
  std::vector<std::size_t> index;  // of each source in `jobs`
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    std::shared_ptr<JobClient> client = static_cast<PosixJob*>(jobs[i])->bound();
    if (!client)
      continue;
    TreeSource source{.helper = client->helper_pid(), .cgroup_dir = std::nullopt};
    // The helper names the run's cgroup after its parent (us) and itself.
    if (cgroup_parent_)
      source.cgroup_dir = *cgroup_parent_ + "/" + run_cgroup_name(::getpid(), source.helper);
    sources.push_back(std::move(source));
    index.push_back(i);
  }
  std::vector<std::optional<runner::TreeUsage>> sampled = sampler_.sample(sources);
  std::vector<std::optional<runner::TreeUsage>> out(jobs.size());
  for (std::size_t k = 0; k < index.size(); ++k)
    out[index[k]] = std::move(sampled[k]);
  return out;
}

std::vector<runner::PortHolder> PosixHost::port_holders(std::uint16_t port) {
  return find_port_holders(port);
}

bool PosixHost::oom_killed(runner::Job& job) {
  std::shared_ptr<JobClient> client = static_cast<PosixJob&>(job).bound();
  if (!client || !cgroup_parent_)
    return false;
  std::string events;
  const std::string dir = *cgroup_parent_ + "/" + run_cgroup_name(::getpid(), client->helper_pid());
  return read_small_file(dir + "/memory.events", events) && oom_kill_count(events) > 0;
}

std::string PosixHost::image_base_name(std::uint32_t pid) {
  return exe_base_name(static_cast<pid_t>(pid));
}

base::Result<std::size_t> PosixHost::read(runner::PipeReader& reader, std::span<char> buffer) {
  auto& pipe = static_cast<PosixPipeReader&>(reader);
  if (pipe.found_little) {
    const timespec gather{0, kGatherMicroseconds * 1000};
    ::nanosleep(&gather, nullptr);
  }
  ssize_t n = sys::read(pipe.fd(), buffer.data(), buffer.size());
  pipe.found_little = n > 0 && n < kLittle;
  if (n >= 0)
    return static_cast<std::size_t>(n);
  if (errno == EINTR)
    return base::fail(base::ErrorCode::interrupted, {});
  return base::fail(base::ErrorCode::io, base::last_system_error_text());
}

std::optional<std::size_t> PosixHost::bytes_waiting(runner::PipeReader& reader) {
  int n = 0;
  if (::ioctl(static_cast<PosixPipeReader&>(reader).fd(), FIONREAD, &n) != 0 || n < 0)
    return std::nullopt;
  return static_cast<std::size_t>(n);
}

void PosixHost::run_detached(const std::string& program, const std::vector<std::string>& args) {
  runner::LaunchSpec spec;
  spec.program = program;
  for (const std::string& arg : args)
    spec.args.push_back({arg});
  [[maybe_unused]] auto spawned = spawn(spec, SpawnMode::detached_tool);
}

std::optional<std::string> PosixHost::decode_oem(std::string_view bytes) {
  return decode_from_charset(bytes, charset_);
}

std::optional<std::string> PosixHost::env_var(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr)
    return std::nullopt;
  std::string text(value);
  // Not valid Unicode counts as unset.
  if (!base::is_valid_utf8(text))
    return std::nullopt;
  return text;
}

bool PosixHost::is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void PosixHost::kill_pid_tree(std::uint32_t pid) {
  pid_t root = static_cast<pid_t>(pid);
  stop_and_kill([root] {
    std::vector<pid_t> members = descendants_of(root);
    if (read_proc_info(root))
      members.push_back(root);
    return members;
  });
}

std::string environment_charset() {
  locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr))
    return "ANSI_X3.4-1968";
  std::string charset = ::nl_langinfo_l(CODESET, locale);
  ::freelocale(locale);
  return charset;
}

std::optional<std::string> decode_from_charset(std::string_view bytes, const std::string& charset) {
  if (charset == "UTF-8" || charset == "utf8")
    return std::nullopt;
  iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    return std::nullopt;
  std::string out;
  std::string in(bytes);
  char* in_ptr = in.data();
  std::size_t in_left = in.size();
  bool ok = true;
  while (in_left > 0) {
    char buf[1024];
    char* out_ptr = buf;
    std::size_t out_left = sizeof buf;
    std::size_t rc = ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    out.append(buf, sizeof buf - out_left);
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  ::iconv_close(cd);
  if (!ok)
    return std::nullopt;
  return out;
}

}  // namespace ostrel::posixproc
