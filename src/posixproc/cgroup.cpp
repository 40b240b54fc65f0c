/*
 * Locates this process's cgroup v2 directory, checks that children can be made in it, and manages
 * one child cgroup per run through plain file operations on the kernel's control files. The path
 * comes from joining two sources, /proc/self/cgroup and /proc/self/mountinfo. A RunCgroup owns its
 * directory: it is created, joined by fork_into or add, and removed by remove or the destructor.
 * Removal works only once the members are gone, so kill_all has to take effect before it.
 */
#include "posixproc/cgroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "posixproc/proc_tree.h"
#include "posixproc/split_text.h"

namespace ostrel::posixproc {

namespace {

// Opens without O_CREAT, so a missing control file is a failure. The text goes out in a single
// write, since the kernel handles each write to a control file as one request, and a short write
// counts as failure.
bool write_file(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  ssize_t n;
  do {
    n = ::write(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(text.size());
}

std::string read_file(const std::string& path) {
  std::string out;
  read_small_file(path, out);
  return out;
}

// mountinfo escapes blanks in paths as octal (\040).
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      // Three octal digits make one byte: "\040" is 4 * 8 = 32, a space. A backslash with fewer
      // than three characters after it is copied as it is.
      out += static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> own_cgroup2_dir() {
  // "0::/path" is the unified hierarchy.
  std::optional<std::string> own;
  for (const std::string& line : split_text(read_file("/proc/self/cgroup"), '\n'))
    if (line.starts_with("0::"))
      own = line.substr(3);
  if (!own)
    return std::nullopt;
  for (const std::string& line : split_text(read_file("/proc/self/mountinfo"), '\n')) {
    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    std::size_t dash = line.find(" - ");
    if (dash == std::string::npos)
      continue;
    // The number of optional fields varies, so the file system type is found from the dash and not
    // by counting from the start.
    std::vector<std::string> tail = split_text(line.substr(dash + 3), ' ');
    std::vector<std::string> head = split_text(line.substr(0, dash), ' ');
    if (tail.empty() || tail[0] != "cgroup2" || head.size() < 5)
      continue;
    std::string root = unescape(head[3]);
    std::string mount_point = unescape(head[4]);
    // The mount shows the hierarchy from `root` down; our path must lie below it.
    std::string path = *own;
    // Example: own path "/a/b", mount root "/a" and mount point "/mnt" give "/mnt/b".
    if (root != "/") {
      if (!path.starts_with(root))
        continue;
      path = path.substr(root.size());
    }
    // At the top of the hierarchy the mount point is returned without a trailing slash.
    if (path == "/")
      path.clear();
    return mount_point + path;
  }
  return std::nullopt;
}

std::optional<std::string> writable_cgroup_parent() {
  std::optional<std::string> dir = own_cgroup2_dir();
  if (!dir || ::access(dir->c_str(), W_OK) != 0)
    return std::nullopt;
  std::string probe = *dir + "/ostrel-probe-" + std::to_string(::getpid());
  // EEXIST is accepted because a probe directory with the same pid may have been left behind.
  if (::mkdir(probe.c_str(), 0755) != 0 && errno != EEXIST)
    return std::nullopt;
  // Creating a child is not enough: processes must also be able to join it, which takes write
  // access to its cgroup.procs.
  bool usable = ::access((probe + "/cgroup.procs").c_str(), W_OK) == 0;
  ::rmdir(probe.c_str());
  if (!usable)
    return std::nullopt;
  return dir;
}

std::uint64_t oom_kill_count(std::string_view memory_events) {
  // The trailing space makes the whole key match and puts the digits right after it: "oom
  // 1\noom_kill 3\n" gives 3.
  constexpr std::string_view kKey = "oom_kill ";
  std::size_t at = 0;
  while (at < memory_events.size()) {
    std::size_t end = memory_events.find('\n', at);
    if (end == std::string_view::npos)
      end = memory_events.size();
    const std::string_view line = memory_events.substr(at, end - at);
    if (line.starts_with(kKey)) {
      std::uint64_t count = 0;
      for (char c : line.substr(kKey.size())) {
        if (c < '0' || c > '9')
          break;
        count = count * 10 + static_cast<std::uint64_t>(c - '0');
      }
      return count;
    }
    at = end + 1;
  }
  return 0;
}

std::string run_cgroup_name(pid_t owner, pid_t helper) {
  return "ostrel-" + std::to_string(owner) + "-run-" + std::to_string(helper);
}

void remove_stale_run_cgroups(const std::string& parent) {
  DIR* dir = ::opendir(parent.c_str());
  if (dir == nullptr)
    return;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    std::size_t run = name.find("-run-");
    if (!name.starts_with("ostrel-") || run == std::string::npos)
      continue;
    // 5 is the length of "-run-": "ostrel-120-run-345" gives 345.
    long helper = std::strtol(name.c_str() + run + 5, nullptr, 10);
    // Signal 0 only tests for existence, and only ESRCH shows that the process is gone. Zero and
    // negative numbers are excluded because kill would address process groups with them.
    if (helper <= 0 || ::kill(static_cast<pid_t>(helper), 0) == 0 || errno != ESRCH)
      continue;  // its helper still runs (or the pid is taken again): not ours to judge
    ::rmdir((parent + "/" + name).c_str());  // fails, harmlessly, while anything is inside
  }
  ::closedir(dir);
}

std::optional<RunCgroup> RunCgroup::create(const std::string& parent, const std::string& name) {
  std::string dir = parent + "/" + name;
  // An existing directory also fails here, so a RunCgroup never takes over a cgroup it did not
  // create.
  if (::mkdir(dir.c_str(), 0755) != 0)
    return std::nullopt;
  return RunCgroup(std::move(dir));
}

// Emptying the source keeps its destructor from removing the directory that now belongs to this
// object.
RunCgroup::RunCgroup(RunCgroup&& other) noexcept : dir_(std::exchange(other.dir_, {})) {}

RunCgroup& RunCgroup::operator=(RunCgroup&& other) noexcept {
  if (this != &other) {
    // The old directory is given up first. If it still has members the removal fails, and the
    // directory stays on disk with no owner.
    remove();
    dir_ = std::exchange(other.dir_, {});
  }
  return *this;
}

RunCgroup::~RunCgroup() {
  remove();
}

pid_t RunCgroup::fork_into() const {
  int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0)
    return -1;
  clone_args args{};
  args.flags = CLONE_INTO_CGROUP;
  // With SIGCHLD as the exit signal, the parent can wait for the child as after fork().
  args.exit_signal = SIGCHLD;
  args.cgroup = static_cast<std::uint64_t>(dir_fd);
  // glibc has no wrapper; without CLONE_VM the child continues on a copy of this stack, as
  // after fork().
  long pid = ::syscall(SYS_clone3, &args, sizeof args);
  // Only the parent, or a failed call, gets here. errno is saved because close() may overwrite the
  // reason the caller needs.
  if (pid != 0) {
    int error = errno;
    ::close(dir_fd);
    errno = error;
  }
  return static_cast<pid_t>(pid);
}

bool RunCgroup::add(pid_t pid) const {
  return write_file(dir_ + "/cgroup.procs", std::to_string(pid));
}

// A snapshot: members can fork or exit right after the read. A failed read gives an empty list.
std::vector<pid_t> RunCgroup::procs() const {
  std::vector<pid_t> pids;
  for (const std::string& line : split_text(read_file(dir_ + "/cgroup.procs"), '\n'))
    pids.push_back(static_cast<pid_t>(std::strtol(line.c_str(), nullptr, 10)));
  return pids;
}

bool write_cgroup_kill(const std::string& dir) {
  return write_file(dir + "/cgroup.kill", "1");
}

bool RunCgroup::kill_all() const {
  return write_cgroup_kill(dir_);
}

bool RunCgroup::populated() const {
  // The kernel reports 1 while the cgroup or a descendant has live processes. A failed read gives
  // false, the same as empty.
  return read_file(dir_ + "/cgroup.events").find("populated 1") != std::string::npos;
}

bool RunCgroup::remove() {
  if (dir_.empty())
    return true;
  // An already missing directory counts as removed. On other errors `dir_` is kept, so a later
  // call or the destructor can try again; after success dir() is empty.
  if (::rmdir(dir_.c_str()) != 0 && errno != ENOENT)
    return false;
  dir_.clear();
  return true;
}

}  // namespace ostrel::posixproc
