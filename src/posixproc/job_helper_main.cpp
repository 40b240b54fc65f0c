// ostrel-job: holds one run's process tree together, the Linux counterpart of a kill-on-close job
// object. One helper per run, started by ostrel with posix_spawn (never a fork of ostrel itself).
//
// usage: ostrel-job [--cgroup-parent DIR] [--keep] [--cwd DIR] [--open-files N] [--env
// NAME=VALUE]...
//                   -- PROGRAM [ARG...]
//        ostrel-job --spare [--cgroup-parent DIR]   (ahead of its run: the rest comes as its order)
//
// fds 0-2 are the command's standard streams, fd 3 the control socket (job_protocol.h). The
// helper runs with ostrel's environment; the command gets exactly the --env entries (its PATH
// finds the program) and, with --open-files, that soft limit of open files. The helper is a child
// subreaper, so every descendant of the command, whatever it double-forks or setsids, stays below
// it; with --cgroup-parent the command also gets a cgroup of its own. The command is prepared (new
// session, default signals, its folder) and waits for "resume" before it executes. End of file on
// the socket kills the whole job, unless --keep (a hand-off: the command is left to run on its
// own).
//
// A spare (started ahead of its run) makes its cgroup and forks the command's side at once; that
// side waits for the order (job_protocol.h) on the control socket, takes the command's streams
// from it and prepares from there, so that a start spends no time on forking. A spare holds
// plain runs only: not a hand-off, and only one for the cgroup parent it was started with.
//
// Exit codes: 0 done, 100 usage, 111 a system call failed before the command could start.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "posixproc/cgroup.h"
#include "posixproc/job_protocol.h"
#include "posixproc/proc_tree.h"
#include "posixproc/program_search.h"

namespace {

using namespace ostrel::posixproc;
using protocol::Op;
using protocol::Stage;

constexpr int kExitUsage = 100;
constexpr int kExitSystem = 111;
constexpr int kSock = protocol::kSocketFd;

struct Options {
  std::optional<std::string> cgroup_parent;
  std::optional<std::string> cwd;
  bool keep = false;
  std::optional<rlim_t> open_files;  // the command's soft RLIMIT_NOFILE
  // The command's whole environment and its arguments, as they stand in our own arguments (a
  // helper per run: copies would cost every helper their pages).
  std::vector<char*> env;
  std::vector<char*> argv;
};

struct State {
  Options options;
  std::optional<RunCgroup> cgroup;
  pid_t child = -1;
  bool resumed = false;
  bool exited = false;
  bool empty_sent = false;
  int report_fd = -1;  // read end of the child's error pipe
  int go_fd = -1;      // write end of the child's release pipe
};

void send_message(Op op, std::int32_t value = 0, Stage stage = Stage::none,
                  const std::vector<pid_t>* pids = nullptr) {
  static protocol::Message message;
  message.header = {op, value, stage, 0};
  if (pids != nullptr) {
    std::size_t n = std::min(pids->size(), protocol::kMaxPids);
    for (std::size_t i = 0; i < n; ++i)
      message.pids[i] = (*pids)[i];
    message.header.count = static_cast<std::uint32_t>(n);
  }
  std::size_t size = sizeof(protocol::Header) + message.header.count * sizeof(std::int32_t);
  while (::send(kSock, &message, size, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

// The value of `name` in an environment of "NAME=value" entries.
const char* find_env(const std::vector<char*>& env, std::string_view name) {
  for (const char* entry : env) {
    const std::string_view text(entry);
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=')
      return entry + name.size() + 1;
  }
  return nullptr;
}

void write_report(int fd, Stage stage, int error) {
  protocol::ChildReport report{stage, error};
  while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

// What the command's side of the fork executes, built before it runs. Filled in place: the
// argument lists point into its own strings.
struct Launch {
  std::string path;  // the program, found on the command's PATH
  std::string sh = "/bin/sh";
  std::vector<char*> argv;  // each list ends in a null pointer
  std::vector<char*> sh_argv;
  std::vector<char*> envp;
  const char* cwd = nullptr;
  std::optional<rlim_t> open_files;
};

// 0, or the error of looking the program up.
int prepare_launch(const Options& options, Launch& launch) {
  auto path = find_program(options.argv.front(), find_env(options.env, "PATH"));
  if (!path)
    return path.error();
  launch.path = std::move(*path);
  launch.argv = options.argv;
  launch.argv.push_back(nullptr);
  launch.sh_argv = {launch.sh.data(), launch.path.data()};
  launch.sh_argv.insert(launch.sh_argv.end(), launch.argv.begin() + 1, launch.argv.end());
  launch.envp = options.env;
  launch.envp.push_back(nullptr);
  launch.cwd = options.cwd ? options.cwd->c_str() : nullptr;
  launch.open_files = options.open_files;
  return 0;
}

// The first step on the command's side of the fork: a session of its own, every signal at its
// default action.
void enter_own_session() {
  ::setsid();
  for (int sig = 1; sig < NSIG; ++sig)
    ::signal(sig, SIG_DFL);
}

// The rest of the command's side: it only makes system calls and never returns.
[[noreturn]] void prepare_and_exec(const Launch& launch, int report_w, int go_r) {
  if (launch.cwd != nullptr && ::chdir(launch.cwd) != 0) {
    write_report(report_w, Stage::prepare, errno);
    ::_exit(126);
  }
  write_report(report_w, Stage::none, 0);

  // Suspended until ostrel resumes the run; end of file means the helper is gone.
  char go = 0;
  ssize_t n;
  do {
    n = ::read(go_r, &go, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1)
    ::_exit(127);

  // Keep only the standard streams and the error pipe (as fd 3, closed by a successful exec).
  if (::dup3(report_w, kSock, O_CLOEXEC) < 0)
    ::_exit(127);
  if (::close_range(kSock + 1, ~0U, 0) != 0) {
    for (int fd = kSock + 1; fd < 65536; ++fd)
      ::close(fd);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (launch.open_files) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && *launch.open_files <= limit.rlim_max) {
      limit.rlim_cur = *launch.open_files;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
  }

  ::execve(launch.path.c_str(), launch.argv.data(), launch.envp.data());
  if (errno == ENOEXEC)  // a script without "#!": run it with sh, as execvp does
    ::execve("/bin/sh", launch.sh_argv.data(), launch.envp.data());
  write_report(kSock, Stage::exec, errno);
  ::_exit(127);
}

std::vector<pid_t> job_members(const State& state) {
  std::vector<pid_t> members = descendants_of(::getpid());
  if (state.cgroup) {
    std::set<pid_t> all(members.begin(), members.end());
    for (pid_t pid : state.cgroup->procs())
      all.insert(pid);
    members.assign(all.begin(), all.end());
  }
  return members;
}

// The live members, oldest first.
std::vector<pid_t> list_job(const State& state) {
  std::vector<pid_t> members = state.cgroup ? state.cgroup->procs() : descendants_of(::getpid());
  std::vector<pid_t> live;
  for (pid_t pid : oldest_first(members)) {
    auto info = read_proc_info(pid);
    if (info && info->state != 'Z' && info->state != 'X')
      live.push_back(pid);
  }
  return live;
}

// As a subreaper with no children left, nothing of the job is left either.
bool has_children() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

bool kill_job(const State& state) {
  if (!has_children())
    return true;
  if (state.cgroup && state.cgroup->kill_all())
    return true;
  return stop_and_kill([&] { return job_members(state); });
}

void reap(State& state) {
  for (;;) {
    int status = 0;
    pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      if (pid == state.child && !state.exited) {
        state.exited = true;
        int code = WIFEXITED(status)     ? WEXITSTATUS(status)
                   : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                         : 1;
        send_message(Op::exited, code);
      }
      continue;
    }
    if (pid < 0 && errno == EINTR)
      continue;
    // No children left at all: as a subreaper that means nothing of the job is left.
    if (pid < 0 && errno == ECHILD && state.exited && !state.empty_sent) {
      state.empty_sent = true;
      send_message(Op::empty);
    }
    return;
  }
}

void resume(State& state) {
  if (state.resumed) {
    send_message(Op::resumed);
    return;
  }
  state.resumed = true;
  char go = 1;
  ssize_t n;
  do {
    n = ::write(state.go_fd, &go, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) {
    send_message(Op::resume_failed, errno, Stage::system);
    return;
  }
  // End of file: the exec closed the pipe. A report: the exec failed.
  protocol::ChildReport report;
  do {
    n = ::read(state.report_fd, &report, sizeof report);
  } while (n < 0 && errno == EINTR);
  if (n == 0)
    send_message(Op::resumed);
  else if (n == static_cast<ssize_t>(sizeof report))
    send_message(Op::resume_failed, report.error, report.stage);
  else
    send_message(Op::resume_failed, n < 0 ? errno : EIO, Stage::system);
}

// After the control socket closed: kill the job (unless handed off), reap what dies and remove
// the cgroup, within a short limit.
void finish(State& state, int signal_fd) {
  if (state.options.keep) {
    // A hand-off goes on by itself; the helper stays the reaper of its tree until that ends, so
    // that nothing of it becomes a zombie of ostrel's, which is a subreaper too.
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    return;
  }
  kill_job(state);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    int status = 0;
    pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid > 0)
      continue;
    if (pid < 0 && errno == EINTR)
      continue;
    bool gone = pid < 0 && errno == ECHILD && (!state.cgroup || !state.cgroup->populated());
    if (gone || std::chrono::steady_clock::now() >= deadline)
      break;
    pollfd wait{signal_fd, POLLIN, 0};
    if (::poll(&wait, 1, 20) > 0) {
      signalfd_siginfo info;
      [[maybe_unused]] ssize_t n = ::read(signal_fd, &info, sizeof info);
    }
  }
  if (state.cgroup)
    state.cgroup->remove();
}

std::optional<Options> parse_args(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--keep") {
      options.keep = true;
    } else if (arg == "--cgroup-parent" && i + 1 < argc) {
      options.cgroup_parent = argv[++i];
    } else if (arg == "--cwd" && i + 1 < argc) {
      options.cwd = argv[++i];
    } else if (arg == "--env" && i + 1 < argc) {
      options.env.push_back(argv[++i]);
    } else if (arg == "--open-files" && i + 1 < argc) {
      char* end = nullptr;
      options.open_files = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0')
        return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  for (; i < argc; ++i)
    options.argv.push_back(argv[i]);
  if (options.argv.empty())
    return std::nullopt;
  return options;
}

// Where a spare's child receives its order. Shared with the helper, which reads it once the child
// has reported back: the arguments then point into it in both processes.
struct OrderArea {
  std::size_t size = 0;
  char text[protocol::kMaxOrder];
};

// The order's arguments, after `program`.
std::vector<char*> order_arguments(char* program, OrderArea& area) {
  std::vector<char*> args{program};
  for (char* arg = area.text; arg < area.text + area.size; arg += std::strlen(arg) + 1)
    args.push_back(arg);
  return args;
}

// A spare's order (job_protocol.h) into `area`, with the command's streams, which become fds 0-2.
// False at end of file (the spare was let go of) or on an order that is not one.
bool receive_order(OrderArea& area) {
  iovec data{area.text, sizeof area.text};
  alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))];
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(kSock, &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  const cmsghdr* fds = n > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
  if (fds == nullptr || fds->cmsg_level != SOL_SOCKET || fds->cmsg_type != SCM_RIGHTS ||
      fds->cmsg_len != CMSG_LEN(3 * sizeof(int)) || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)))
    return false;
  int streams[3];
  std::memcpy(streams, CMSG_DATA(fds), sizeof streams);
  for (int fd = 0; fd <= 2; ++fd) {
    ::dup2(streams[fd], fd);
    ::close(streams[fd]);
  }
  area.size = static_cast<std::size_t>(n);
  return area.text[n - 1] == '\0';
}

// The command's side of a spare's fork, made before there is a command: it waits for the order
// itself, so that once the order comes only the preparing is left to do.
[[noreturn]] void run_spare_child(char* program, OrderArea& area, int report_w, int go_r,
                                  pid_t helper) {
  // It holds the control socket too: should the helper die first, it must not take an order
  // that no one would carry out.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != helper)
    ::_exit(0);
  enter_own_session();
  if (!receive_order(area))
    ::_exit(0);
  std::vector<char*> args = order_arguments(program, area);
  std::optional<Options> options = parse_args(static_cast<int>(args.size()), args.data());
  if (!options) {
    write_report(report_w, Stage::system, EINVAL);
    ::_exit(127);
  }
  Launch launch;
  if (int error = prepare_launch(*options, launch)) {
    write_report(report_w, Stage::exec, error);
    ::_exit(127);
  }
  prepare_and_exec(launch, report_w, go_r);
}

void to_dev_null(int fd) {
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) {
    ::dup2(null_fd, fd);
    ::close(null_fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  send_message(Op::hello, protocol::kVersion);
  // A spare: `--spare [--cgroup-parent DIR]`; the rest of its arguments come with its order.
  const bool spare = argc >= 2 && std::string_view(argv[1]) == "--spare";
  std::optional<Options> options;
  if (!spare) {
    options = parse_args(argc, argv);
  } else if (argc == 2 || (argc == 4 && std::string_view(argv[2]) == "--cgroup-parent")) {
    options.emplace();
    if (argc == 4)
      options->cgroup_parent = argv[3];
  }
  if (!options) {
    static constexpr char kUsage[] =
        "usage: ostrel-job [--cgroup-parent DIR] [--keep] [--cwd DIR] [--open-files N] "
        "[--env NAME=VALUE]... -- PROGRAM [ARG...]\n"
        "       ostrel-job --spare [--cgroup-parent DIR]\n";
    [[maybe_unused]] ssize_t n = ::write(2, kUsage, sizeof kUsage - 1);
    return kExitUsage;
  }
  State state;
  state.options = std::move(*options);

  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t chld;
  ::sigemptyset(&chld);
  ::sigaddset(&chld, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &chld, nullptr);
  int signal_fd = ::signalfd(-1, &chld, SFD_CLOEXEC);
  if (signal_fd < 0) {
    send_message(Op::spawn_failed, errno, Stage::system);
    return kExitSystem;
  }

  if (state.options.cgroup_parent)
    state.cgroup =
        RunCgroup::create(*state.options.cgroup_parent, run_cgroup_name(::getppid(), ::getpid()));

  // Everything the child needs, built before the fork; a spare's child receives it.
  Launch launch;
  OrderArea* order = nullptr;
  if (spare) {
    void* shared = ::mmap(nullptr, sizeof(OrderArea), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
      send_message(Op::spawn_failed, errno, Stage::system);
      return kExitSystem;
    }
    order = static_cast<OrderArea*>(shared);
  } else if (int error = prepare_launch(state.options, launch)) {
    send_message(Op::spawn_failed, error, Stage::exec);
    return 0;
  }

  int report[2];
  int go[2];
  if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) {
    send_message(Op::spawn_failed, errno, Stage::system);
    return kExitSystem;
  }
  // Born inside the run's cgroup where the kernel allows it; otherwise moved in below.
  const pid_t helper = ::getpid();
  bool in_cgroup = false;
  pid_t child = -1;
  if (state.cgroup) {
    child = state.cgroup->fork_into();
    in_cgroup = child >= 0;
  }
  if (child < 0)
    child = ::fork();
  if (child < 0) {
    send_message(Op::spawn_failed, errno, Stage::system);
    return kExitSystem;
  }
  if (child == 0) {
    ::close(report[0]);  // the helper's ends
    ::close(go[1]);
  }
  if (child == 0 && spare)
    run_spare_child(argv[0], *order, report[1], go[0], helper);
  if (child == 0) {
    enter_own_session();
    prepare_and_exec(launch, report[1], go[0]);
  }
  ::close(report[1]);
  ::close(go[0]);
  state.child = child;
  state.report_fd = report[0];
  state.go_fd = go[1];

  protocol::ChildReport ready;
  ssize_t n;
  do {
    n = ::read(state.report_fd, &ready, sizeof ready);
  } while (n < 0 && errno == EINTR);
  if (n == 0 && spare) {  // let go of before any order (or sent one that was not)
    ::waitpid(child, nullptr, 0);
    return 0;
  }
  if (n != static_cast<ssize_t>(sizeof ready) || ready.stage != Stage::none) {
    bool reported = n == static_cast<ssize_t>(sizeof ready);
    send_message(Op::spawn_failed, reported ? ready.error : EIO,
                 reported ? ready.stage : Stage::system);
    ::waitpid(child, nullptr, 0);
    return 0;
  }
  if (spare) {
    // The order as the child took it. A spare's child is in its cgroup already: an order for
    // another cgroup, or for a hand-off, is not one it can carry out.
    std::vector<char*> args = order_arguments(argv[0], *order);
    options = parse_args(static_cast<int>(args.size()), args.data());
    if (!options || options->keep || options->cgroup_parent != state.options.cgroup_parent) {
      send_message(Op::spawn_failed, EINVAL, Stage::system);
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      return 0;
    }
    state.options = std::move(*options);
  }
  // The child waits for resume, so joining its cgroup now is before any of the command runs.
  if (state.cgroup && !in_cgroup && !state.cgroup->add(child))
    state.cgroup.reset();

  // The command holds its streams; the helper must not keep its pipes open (a spare's never
  // were anything but /dev/null).
  if (!spare) {
    for (int fd = 0; fd <= 2; ++fd)
      to_dev_null(fd);
  }
  send_message(Op::started, child);

  static protocol::Message request;
  for (;;) {
    pollfd fds[2] = {{kSock, POLLIN, 0}, {signal_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info;
      [[maybe_unused]] ssize_t r = ::read(signal_fd, &info, sizeof info);
      reap(state);
    }
    if (fds[0].revents == 0)
      continue;
    ssize_t got = ::recv(kSock, &request, sizeof request, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (got < static_cast<ssize_t>(sizeof(protocol::Header)))
      break;  // end of file (ostrel let go or died) or a broken socket
    switch (request.header.op) {
      case Op::resume:
        resume(state);
        break;
      case Op::list:
        reap(state);
        {
          std::vector<pid_t> pids = list_job(state);
          send_message(Op::processes, 0, Stage::none, &pids);
        }
        break;
      case Op::kill_job:
        kill_job(state);
        break;
      case Op::kill_child:
        if (!state.exited)
          ::kill(state.child, SIGKILL);  // still our unreaped child: the pid cannot be reused
        send_message(Op::done, 1);
        break;
      default:
        send_message(Op::done, 0);
        break;
    }
  }
  finish(state, signal_fd);
  return 0;
}
