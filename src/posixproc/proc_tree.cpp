/*
 * Turns the text of /proc into process facts and uses them to find process trees and end them. A
 * single stat parser feeds the full scan, the ordering by age and the check that a signalled
 * process has really stopped. No state is kept between calls: every answer is a fresh snapshot,
 * and a process may vanish between two reads, so a failed read usually just drops that pid.
 */
#include "posixproc/proc_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

namespace ostrel::posixproc {

namespace {

// Accepts names that are wholly decimal and above zero: "42" gives 42, while "self" and "42x" fail
// and leave `pid` alone. The first character is tested because strtol would also take leading
// spaces or a sign.
bool parse_pid(const char* name, pid_t& pid) {
  if (*name < '0' || *name > '9')
    return false;
  char* end = nullptr;
  long v = std::strtol(name, &end, 10);
  if (*end != '\0' || v <= 0)
    return false;
  pid = static_cast<pid_t>(v);
  return true;
}

}  // namespace

bool read_small_file(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;  // errno tells why
  out.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    // An error here ends the loop as end of file does. A process that exits after the open can
    // thus yield empty text, which read_proc_info rejects for want of a ')'.
    if (n <= 0)
      break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

std::optional<ProcInfo> read_proc_info(pid_t pid) {
  std::string stat;
  if (!read_small_file("/proc/" + std::to_string(pid) + "/stat", stat))
    return std::nullopt;
  // "pid (comm) state ppid ..."; comm may hold spaces and parentheses, so take the last ')'.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size())
    return std::nullopt;
  ProcInfo info;
  info.pid = pid;
  const char* p = stat.c_str() + close + 2;
  info.state = *p;
  // Fields from state (3) on; ppid is 4, session 6, starttime 22.
  int field = 3;
  // Each turn skips one word and the spaces after it, so `p` stands at the start of the field just
  // counted: from "S 1 7 7" the first turn reaches "1", field 4.
  while (*p != '\0' && field < 22) {
    while (*p != '\0' && *p != ' ')
      ++p;
    while (*p == ' ')
      ++p;
    ++field;
    if (field == 4)
      info.ppid = static_cast<pid_t>(std::strtol(p, nullptr, 10));
    else if (field == 6)
      info.session = static_cast<pid_t>(std::strtol(p, nullptr, 10));
  }
  if (field != 22)
    return std::nullopt;
  info.start_time = std::strtoull(p, nullptr, 10);
  return info;
}

std::vector<ProcInfo> read_all_procs() {
  std::vector<ProcInfo> procs;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr)
    return procs;
  while (dirent* entry = ::readdir(dir)) {
    pid_t pid = 0;
    if (!parse_pid(entry->d_name, pid))
      continue;
    if (auto info = read_proc_info(pid))
      procs.push_back(*info);
  }
  ::closedir(dir);
  return procs;
}

namespace {

// The children of every thread of `pid`, from /proc/<pid>/task/<tid>/children; false when the
// kernel does not offer those files.
bool children_of(pid_t pid, std::vector<pid_t>& out) {
  std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(task_dir.c_str());
  if (dir == nullptr)
    return errno == ENOENT;  // the process is gone: no children
  bool ok = true;
  while (dirent* entry = ::readdir(dir)) {
    pid_t tid = 0;
    if (!parse_pid(entry->d_name, tid))
      continue;
    std::string list;
    if (!read_small_file(task_dir + "/" + entry->d_name + "/children", list)) {
      if (errno != ENOENT) {
        ok = false;
        break;
      }
      continue;  // the thread ended meanwhile
    }
    const char* p = list.c_str();
    // strtol skips the separating spaces. For "12 15 " it yields 12 and 15, then finds no digits
    // after the last space and leaves `end` at `p`, which ends the loop.
    while (*p != '\0') {
      char* end = nullptr;
      long child = std::strtol(p, &end, 10);
      if (end == p)
        break;
      out.push_back(static_cast<pid_t>(child));
      p = end;
    }
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

std::vector<pid_t> descendants_of(pid_t root) {
  // Following the children files touches only the tree; the scan reads every process.
  std::vector<pid_t> found;
  if (!children_of(root, found))
    return descendants_by_scan(root);
  // `found` is both the result and the work queue: children_of appends to it while `next`
  // advances. An index is used because growth can invalidate iterators.
  for (std::size_t next = 0; next < found.size();) {
    pid_t parent = found[next++];
    if (!children_of(parent, found))
      return descendants_by_scan(root);
  }
  // A process that was reparented during the walk may have been seen twice.
  std::set<pid_t> seen;
  // Keeps the first sighting of each pid: 5, 8, 5 becomes 5, 8.
  std::erase_if(found, [&](pid_t pid) { return !seen.insert(pid).second; });
  return found;
}

std::vector<pid_t> descendants_by_scan(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const ProcInfo& p : read_all_procs())
    children.emplace(p.ppid, p.pid);
  std::vector<pid_t> found;
  std::vector<pid_t> queue{root};
  // Depth first, since pids are taken from the back; a parent still enters `found` before its
  // children.
  while (!queue.empty()) {
    pid_t parent = queue.back();
    queue.pop_back();
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      queue.push_back(it->second);
    }
  }
  return found;
}

std::vector<pid_t> oldest_first(const std::vector<pid_t>& pids) {
  std::vector<ProcInfo> infos;
  for (pid_t pid : pids)
    if (auto info = read_proc_info(pid))
      infos.push_back(*info);
  std::sort(infos.begin(), infos.end(), [](const ProcInfo& a, const ProcInfo& b) {
    return a.start_time != b.start_time ? a.start_time < b.start_time : a.pid < b.pid;
  });
  std::vector<pid_t> sorted;
  for (const ProcInfo& info : infos)
    sorted.push_back(info.pid);
  return sorted;
}

bool stop_and_kill(const std::function<std::vector<pid_t>()>& members,
                   std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::set<pid_t> stopped;
  bool settled = false;
  while (!settled) {
    bool grew = false;
    for (pid_t pid : members()) {
      // True only for a pid not met before, so each gets SIGSTOP once and the pass counts as
      // having grown. If 10 forks 12 before its stop lands, the next pass catches 12, and a
      // further pass is needed to settle.
      if (stopped.insert(pid).second) {
        ::kill(pid, SIGSTOP);
        grew = true;
      }
    }
    if (!grew) {
      // The signal may not have landed yet; a member still running could fork once more.
      settled = std::all_of(stopped.begin(), stopped.end(), [](pid_t pid) {
        auto info = read_proc_info(pid);
        return !info || info->state == 'T' || info->state == 't' || info->state == 'Z' ||
               info->state == 'X';
      });
    }
    if (!settled) {
      // Tested after a pass, so even a zero limit makes one full sweep.
      if (std::chrono::steady_clock::now() >= deadline)
        break;
      timespec pause{0, 200'000};
      ::nanosleep(&pause, nullptr);
    }
  }
  // Stopped processes cannot reap their children, so no pid in the set has been reused.
  for (pid_t pid : stopped)
    ::kill(pid, SIGKILL);
  // Asks once more, to reach members that appeared after the last pass, as can happen when the
  // deadline cut the loop short.
  for (pid_t pid : members())
    ::kill(pid, SIGKILL);
  return settled;
}

std::string exe_base_name(pid_t pid) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buf[4096];
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n <= 0)
    return {};
  // readlink writes no terminating null, so the length must come from `n`.
  std::string path(buf, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted))
    path.resize(path.size() - kDeleted.size());
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace ostrel::posixproc
