#include "posixproc/cgroup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace ostrel::posixproc {

namespace {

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
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// mountinfo escapes blanks in paths as octal (\040).
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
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
  {
    std::istringstream lines(read_file("/proc/self/cgroup"));
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("0::"))
        own = line.substr(3);
  }
  if (!own)
    return std::nullopt;
  std::istringstream lines(read_file("/proc/self/mountinfo"));
  for (std::string line; std::getline(lines, line);) {
    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    std::size_t dash = line.find(" - ");
    if (dash == std::string::npos)
      continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string fstype;
    tail >> fstype;
    if (fstype != "cgroup2")
      continue;
    std::istringstream head(line.substr(0, dash));
    std::string id, parent, dev, root, mount_point;
    head >> id >> parent >> dev >> root >> mount_point;
    root = unescape(root);
    mount_point = unescape(mount_point);
    // The mount shows the hierarchy from `root` down; our path must lie below it.
    std::string path = *own;
    if (root != "/") {
      if (!path.starts_with(root))
        continue;
      path = path.substr(root.size());
    }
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
  if (::mkdir(probe.c_str(), 0755) != 0 && errno != EEXIST)
    return std::nullopt;
  bool usable = ::access((probe + "/cgroup.procs").c_str(), W_OK) == 0;
  ::rmdir(probe.c_str());
  if (!usable)
    return std::nullopt;
  return dir;
}

std::optional<RunCgroup> RunCgroup::create(const std::string& parent, const std::string& name) {
  std::string dir = parent + "/" + name;
  if (::mkdir(dir.c_str(), 0755) != 0)
    return std::nullopt;
  return RunCgroup(std::move(dir));
}

RunCgroup::RunCgroup(RunCgroup&& other) noexcept : dir_(std::exchange(other.dir_, {})) {}

RunCgroup& RunCgroup::operator=(RunCgroup&& other) noexcept {
  if (this != &other) {
    remove();
    dir_ = std::exchange(other.dir_, {});
  }
  return *this;
}

RunCgroup::~RunCgroup() {
  remove();
}

bool RunCgroup::add(pid_t pid) const {
  return write_file(dir_ + "/cgroup.procs", std::to_string(pid));
}

std::vector<pid_t> RunCgroup::procs() const {
  std::vector<pid_t> pids;
  std::istringstream in(read_file(dir_ + "/cgroup.procs"));
  for (long pid; in >> pid;)
    pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

bool RunCgroup::kill_all() const {
  return write_file(dir_ + "/cgroup.kill", "1");
}

bool RunCgroup::populated() const {
  return read_file(dir_ + "/cgroup.events").find("populated 1") != std::string::npos;
}

bool RunCgroup::remove() {
  if (dir_.empty())
    return true;
  if (::rmdir(dir_.c_str()) != 0 && errno != ENOENT)
    return false;
  dir_.clear();
  return true;
}

}  // namespace ostrel::posixproc
