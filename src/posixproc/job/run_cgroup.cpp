#include "posixproc/job/run_cgroup.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "posixproc/job/files.h"

namespace ostrel::posixproc::job {

namespace {

// clone3's argument, as the kernel takes it (Linux 5.7 layout, the first to carry the cgroup).
struct CloneArgs {
  uint64_t flags;
  uint64_t pidfd;
  uint64_t child_tid;
  uint64_t parent_tid;
  uint64_t exit_signal;
  uint64_t stack;
  uint64_t stack_size;
  uint64_t tls;
  uint64_t set_tid;
  uint64_t set_tid_size;
  uint64_t cgroup;
};
constexpr uint64_t kCloneIntoCgroup = 0x200000000ULL;

}  // namespace

bool RunCgroup::create(const char* parent, pid_t owner, pid_t helper) {
  PathText dir(parent);
  dir.add("/ostrel-").add_number(owner).add("-run-").add_number(helper);
  if (!dir.fits() || ::mkdir(dir.c_str(), 0755) != 0)
    return false;
  dir_ = dir;
  return true;
}

void RunCgroup::drop() {
  remove();
  dir_ = PathText();
}

PathText RunCgroup::file(const char* name) const {
  PathText path(dir_.c_str());
  path.add("/").add(name);
  return path;
}

pid_t RunCgroup::fork_into() const {
  int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0)
    return -1;
  CloneArgs args{};
  args.flags = kCloneIntoCgroup;
  args.exit_signal = SIGCHLD;
  args.cgroup = static_cast<uint64_t>(dir_fd);
  // The C library has no wrapper; without CLONE_VM the child continues on a copy of this stack,
  // as after fork().
  long pid = ::syscall(SYS_clone3, &args, sizeof args);
  if (pid != 0) {
    int error = errno;
    ::close(dir_fd);
    errno = error;
  }
  return static_cast<pid_t>(pid);
}

bool RunCgroup::add(pid_t pid) const {
  BoundedText<24> text;
  text.add_number(pid);
  return write_small_file(file("cgroup.procs").c_str(), text.c_str());
}

void RunCgroup::procs(List<pid_t>& out) const {
  List<char> text;
  read_small_file(file("cgroup.procs").c_str(), text);
  read_numbers(text.data(), out);
}

bool RunCgroup::kill_all() const {
  return write_small_file(file("cgroup.kill").c_str(), "1");
}

bool RunCgroup::populated() const {
  List<char> text;
  read_small_file(file("cgroup.events").c_str(), text);
  return ::strstr(text.data(), "populated 1") != nullptr;
}

bool RunCgroup::remove() {
  if (dir_.empty())
    return true;
  if (::rmdir(dir_.c_str()) != 0 && errno != ENOENT)
    return false;
  dir_ = PathText();
  return true;
}

}  // namespace ostrel::posixproc::job
