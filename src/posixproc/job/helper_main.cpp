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
// It is built without the C++ library and against a small C library (CMakeLists.txt), because
// every run has one: plain structs, List and PathText stand in for the standard containers.
//
// Exit codes: 0 done, 100 usage, 111 a system call failed before the command could start.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "posixproc/job/list.h"
#include "posixproc/job/path_text.h"
#include "posixproc/job/process_list.h"
#include "posixproc/job/program_lookup.h"
#include "posixproc/job/run_cgroup.h"
#include "posixproc/job_protocol.h"

namespace {

using namespace ostrel::posixproc;
using job::List;
using job::PathText;
using protocol::Op;
using protocol::Stage;

constexpr int kExitUsage = 100;
constexpr int kExitSystem = 111;
constexpr int kSock = protocol::kSocketFd;

struct Options {
  const char* cgroup_parent = nullptr;
  const char* cwd = nullptr;
  bool keep = false;
  bool has_open_files = false;
  rlim_t open_files = 0;  // the command's soft RLIMIT_NOFILE
  // The command's whole environment and its arguments, as they stand in our own arguments (a
  // helper per run: copies would cost every helper their pages).
  List<char*> env;
  List<char*> argv;
};

bool same_text(const char* a, const char* b) {
  return a == nullptr || b == nullptr ? a == b : ::strcmp(a, b) == 0;
}

struct State {
  Options options;
  job::RunCgroup cgroup;
  pid_t child = -1;
  bool resumed = false;
  bool exited = false;
  bool empty_sent = false;
  int report_fd = -1;  // read end of the child's error pipe
  int go_fd = -1;      // write end of the child's release pipe
};

void send_message(Op op, int32_t value = 0, Stage stage = Stage::none,
                  const List<pid_t>* pids = nullptr) {
  static protocol::Message message;
  message.header = {op, value, stage, 0};
  if (pids != nullptr) {
    size_t n = pids->size() < protocol::kMaxPids ? pids->size() : protocol::kMaxPids;
    for (size_t i = 0; i < n; ++i)
      message.pids[i] = (*pids)[i];
    message.header.count = static_cast<uint32_t>(n);
  }
  size_t size = sizeof(protocol::Header) + message.header.count * sizeof(int32_t);
  while (::send(kSock, &message, size, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

// The value of `name` in an environment of "NAME=value" entries.
const char* find_env(const List<char*>& env, const char* name) {
  const size_t length = ::strlen(name);
  for (const char* entry : env) {
    if (::strncmp(entry, name, length) == 0 && entry[length] == '=')
      return entry + length + 1;
  }
  return nullptr;
}

void write_report(int fd, Stage stage, int error) {
  protocol::ChildReport report{stage, error};
  while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

// What the command's side of the fork executes, built before it runs.
struct Launch {
  PathText path;     // the program, found on the command's PATH
  List<char*> argv;  // each list ends in a null pointer
  List<char*> sh_argv;
  List<char*> envp;
  const char* cwd = nullptr;
  bool has_open_files = false;
  rlim_t open_files = 0;
};

// 0, or the error of looking the program up.
int prepare_launch(const Options& options, Launch& launch) {
  if (int error = job::find_program(options.argv[0], find_env(options.env, "PATH"), launch.path))
    return error;
  static char sh[] = "/bin/sh";
  launch.argv.append(options.argv.data(), options.argv.size());
  launch.argv.push(nullptr);
  launch.sh_argv.push(sh);
  launch.sh_argv.push(const_cast<char*>(launch.path.c_str()));
  launch.sh_argv.append(launch.argv.data() + 1, launch.argv.size() - 1);
  launch.envp.append(options.env.data(), options.env.size());
  launch.envp.push(nullptr);
  launch.cwd = options.cwd;
  launch.has_open_files = options.has_open_files;
  launch.open_files = options.open_files;
  return 0;
}

// The first step on the command's side of the fork: a session of its own, every signal at its
// default action. Straight through the kernel: the C library refuses the signals it keeps for
// itself, and one ignored there would stay ignored in the command.
void enter_own_session() {
  ::setsid();
  struct {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
  } default_action{SIG_DFL, 0, nullptr, 0};
  for (int sig = 1; sig < NSIG; ++sig)
    ::syscall(SYS_rt_sigaction, sig, &default_action, nullptr, sizeof default_action.mask);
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
  if (::syscall(SYS_close_range, kSock + 1, ~0U, 0) != 0) {
    for (int fd = kSock + 1; fd < 65536; ++fd)
      ::close(fd);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (launch.has_open_files) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && launch.open_files <= limit.rlim_max) {
      limit.rlim_cur = launch.open_files;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
  }

  ::execve(launch.path.c_str(), launch.argv.data(), launch.envp.data());
  if (errno == ENOEXEC)  // a script without "#!": run it with sh, as execvp does
    ::execve("/bin/sh", launch.sh_argv.data(), launch.envp.data());
  write_report(kSock, Stage::exec, errno);
  ::_exit(127);
}

void job_members(const State& state, List<pid_t>& out) {
  job::descendants_of(::getpid(), out);
  if (state.cgroup.exists()) {
    List<pid_t> procs;
    state.cgroup.procs(procs);
    for (pid_t pid : procs)
      out.push_new(pid);
  }
}

// The live members, oldest first.
void list_job(const State& state, List<pid_t>& out) {
  List<pid_t> members;
  if (state.cgroup.exists())
    state.cgroup.procs(members);
  else
    job::descendants_of(::getpid(), members);
  List<job::ProcInfo> infos;
  job::oldest_first(members, infos);
  for (const job::ProcInfo& info : infos)
    if (info.state != 'Z' && info.state != 'X')
      out.push(info.pid);
}

// As a subreaper with no children left, nothing of the job is left either.
bool has_children() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

bool kill_job(const State& state) {
  if (!has_children())
    return true;
  if (state.cgroup.exists() && state.cgroup.kill_all())
    return true;
  return job::stop_and_kill([&](List<pid_t>& out) { job_members(state, out); });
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
  const long long deadline = job::monotonic_ms() + 2000;
  for (;;) {
    int status = 0;
    pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid > 0)
      continue;
    if (pid < 0 && errno == EINTR)
      continue;
    bool gone = pid < 0 && errno == ECHILD && (!state.cgroup.exists() || !state.cgroup.populated());
    if (gone || job::monotonic_ms() >= deadline)
      break;
    pollfd wait{signal_fd, POLLIN, 0};
    if (::poll(&wait, 1, 20) > 0) {
      signalfd_siginfo info;
      [[maybe_unused]] ssize_t n = ::read(signal_fd, &info, sizeof info);
    }
  }
  state.cgroup.remove();
}

// False on arguments that are not a run's.
bool parse_args(int argc, char** argv, Options& options) {
  options = Options{};
  int i = 1;
  for (; i < argc; ++i) {
    const char* arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (::strcmp(arg, "--") == 0) {
      ++i;
      break;
    }
    if (::strcmp(arg, "--keep") == 0) {
      options.keep = true;
    } else if (::strcmp(arg, "--cgroup-parent") == 0 && has_value) {
      options.cgroup_parent = argv[++i];
    } else if (::strcmp(arg, "--cwd") == 0 && has_value) {
      options.cwd = argv[++i];
    } else if (::strcmp(arg, "--env") == 0 && has_value) {
      options.env.push(argv[++i]);
    } else if (::strcmp(arg, "--open-files") == 0 && has_value) {
      char* end = nullptr;
      options.open_files = ::strtoull(argv[++i], &end, 10);
      options.has_open_files = true;
      if (*end != '\0')
        return false;
    } else {
      return false;
    }
  }
  for (; i < argc; ++i)
    options.argv.push(argv[i]);
  return !options.argv.empty();
}

// Where a spare's child receives its order; the arguments then point into it.
struct OrderArea {
  size_t size = 0;
  char text[protocol::kMaxOrder];
};

// The order's arguments, after `program`.
void order_arguments(char* program, OrderArea& area, List<char*>& args) {
  args.push(program);
  for (char* arg = area.text; arg < area.text + area.size; arg += ::strlen(arg) + 1)
    args.push(arg);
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
  ::memcpy(streams, CMSG_DATA(fds), sizeof streams);
  for (int fd = 0; fd <= 2; ++fd) {
    ::dup2(streams[fd], fd);
    ::close(streams[fd]);
  }
  area.size = static_cast<size_t>(n);
  return area.text[n - 1] == '\0';
}

// The command's side of a spare's fork, made before there is a command: it waits for the order
// itself, so that once the order comes only the preparing is left to do.
// It checks the order too, so that the helper has nothing left to do before it reports the start:
// the child is in the spare's cgroup already, and an order for another cgroup, or for a hand-off,
// is not one it can carry out.
[[noreturn]] void run_spare_child(char* program, const char* cgroup_parent, int report_w, int go_r,
                                  pid_t helper) {
  // It holds the control socket too: should the helper die first, it must not take an order
  // that no one would carry out.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != helper)
    ::_exit(0);
  enter_own_session();
  static OrderArea area;  // touched by the child only
  if (!receive_order(area))
    ::_exit(0);
  List<char*> args;
  order_arguments(program, area, args);
  Options options;
  if (!parse_args(static_cast<int>(args.size()), args.data(), options) || options.keep ||
      !same_text(options.cgroup_parent, cgroup_parent)) {
    write_report(report_w, Stage::system, EINVAL);
    ::_exit(127);
  }
  Launch launch;
  if (int error = prepare_launch(options, launch)) {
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

// The helper's whole run; main() only keeps the state, so that the cgroup goes on every return.
int run(int argc, char** argv, State& state) {
  send_message(Op::hello, protocol::kVersion);
  // A spare: `--spare [--cgroup-parent DIR]`; the rest of its arguments come with its order.
  const bool spare = argc >= 2 && ::strcmp(argv[1], "--spare") == 0;
  bool usable;
  if (!spare) {
    usable = parse_args(argc, argv, state.options);
  } else {
    usable = argc == 2 || (argc == 4 && ::strcmp(argv[2], "--cgroup-parent") == 0);
    if (argc == 4)
      state.options.cgroup_parent = argv[3];
  }
  if (!usable) {
    static constexpr char kUsage[] =
        "usage: ostrel-job [--cgroup-parent DIR] [--keep] [--cwd DIR] [--open-files N] "
        "[--env NAME=VALUE]... -- PROGRAM [ARG...]\n"
        "       ostrel-job --spare [--cgroup-parent DIR]\n";
    [[maybe_unused]] ssize_t n = ::write(2, kUsage, sizeof kUsage - 1);
    return kExitUsage;
  }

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

  if (state.options.cgroup_parent != nullptr)
    state.cgroup.create(state.options.cgroup_parent, ::getppid(), ::getpid());

  // Everything the child needs, built before the fork; a spare's child receives it.
  Launch launch;
  if (!spare) {
    if (int error = prepare_launch(state.options, launch)) {
      send_message(Op::spawn_failed, error, Stage::exec);
      return 0;
    }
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
  if (state.cgroup.exists()) {
    child = state.cgroup.fork_into();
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
    run_spare_child(argv[0], state.options.cgroup_parent, report[1], go[0], helper);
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
  // The child waits for resume, so joining its cgroup now is before any of the command runs.
  if (state.cgroup.exists() && !in_cgroup && !state.cgroup.add(child))
    state.cgroup.drop();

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
          List<pid_t> pids;
          list_job(state, pids);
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

}  // namespace

int main(int argc, char** argv) {
  State state;
  return run(argc, argv, state);
}
