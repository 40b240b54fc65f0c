#include "posixproc/job/process_list.h"

#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "posixproc/job/files.h"
#include "posixproc/job/path_text.h"

namespace ostrel::posixproc::job {

namespace {

bool parse_pid(const char* name, pid_t& pid) {
  if (*name < '0' || *name > '9')
    return false;
  char* end = nullptr;
  long v = ::strtol(name, &end, 10);
  if (*end != '\0' || v <= 0)
    return false;
  pid = static_cast<pid_t>(v);
  return true;
}

// The children of every thread of `pid`, from /proc/<pid>/task/<tid>/children; false when the
// kernel does not offer those files.
bool children_of(pid_t pid, List<pid_t>& out) {
  ProcPath task_dir("/proc/");
  task_dir.add_number(pid).add("/task");
  DIR* dir = ::opendir(task_dir.c_str());
  if (dir == nullptr)
    return errno == ENOENT;  // the process is gone: no children
  bool ok = true;
  List<char> list;
  while (dirent* entry = ::readdir(dir)) {
    pid_t tid = 0;
    if (!parse_pid(entry->d_name, tid))
      continue;
    ProcPath children(task_dir.c_str());
    children.add("/").add(entry->d_name).add("/children");
    if (!read_small_file(children.c_str(), list)) {
      if (errno != ENOENT) {
        ok = false;
        break;
      }
      continue;  // the thread ended meanwhile
    }
    read_numbers(list.data(), out);
  }
  ::closedir(dir);
  return ok;
}

// The descendants of `root` from a scan of every process.
void descendants_by_scan(pid_t root, List<pid_t>& out) {
  List<ProcInfo> all;
  if (DIR* dir = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(dir)) {
      ProcInfo info;
      pid_t pid = 0;
      if (parse_pid(entry->d_name, pid) && read_proc_info(pid, info))
        all.push(info);
    }
    ::closedir(dir);
  }
  // `out` is its own queue: each parent found is looked up in turn.
  const size_t first = out.size();
  for (const ProcInfo& p : all)
    if (p.ppid == root)
      out.push(p.pid);
  for (size_t next = first; next < out.size(); ++next) {
    const pid_t parent = out[next];
    for (const ProcInfo& p : all)
      if (p.ppid == parent)
        out.push(p.pid);
  }
}

int by_start_time(const void* a, const void* b) {
  const auto& x = *static_cast<const ProcInfo*>(a);
  const auto& y = *static_cast<const ProcInfo*>(b);
  if (x.start_time != y.start_time)
    return x.start_time < y.start_time ? -1 : 1;
  return x.pid < y.pid ? -1 : x.pid > y.pid ? 1 : 0;
}

}  // namespace

bool read_proc_info(pid_t pid, ProcInfo& info) {
  ProcPath path("/proc/");
  path.add_number(pid).add("/stat");
  List<char> stat;
  if (!read_small_file(path.c_str(), stat))
    return false;
  // "pid (comm) state ppid ..."; comm may hold spaces and parentheses, so take the last ')'.
  const char* close = ::strrchr(stat.data(), ')');
  if (close == nullptr || static_cast<size_t>(close - stat.data()) + 2 >= stat.size())
    return false;
  info = ProcInfo{};
  info.pid = pid;
  const char* p = close + 2;
  info.state = *p;
  // Fields from state (3) on; ppid is 4, starttime 22.
  int field = 3;
  while (*p != '\0' && field < 22) {
    while (*p != '\0' && *p != ' ')
      ++p;
    while (*p == ' ')
      ++p;
    ++field;
    if (field == 4)
      info.ppid = static_cast<pid_t>(::strtol(p, nullptr, 10));
  }
  if (field != 22)
    return false;
  info.start_time = ::strtoull(p, nullptr, 10);
  return true;
}

void descendants_of(pid_t root, List<pid_t>& out) {
  // Following the children files touches only the tree; the scan reads every process.
  List<pid_t> found;
  bool complete = children_of(root, found);
  for (size_t next = 0; complete && next < found.size(); ++next)
    complete = children_of(found[next], found);
  if (!complete) {
    descendants_by_scan(root, out);
    return;
  }
  // A process that was reparented during the walk may have been seen twice.
  for (pid_t pid : found)
    out.push_new(pid);
}

void oldest_first(const List<pid_t>& pids, List<ProcInfo>& out) {
  for (pid_t pid : pids) {
    ProcInfo info;
    if (read_proc_info(pid, info))
      out.push(info);
  }
  if (!out.empty())
    ::qsort(out.data(), out.size(), sizeof(ProcInfo), by_start_time);
}

long long monotonic_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

bool is_stopped_or_dead(pid_t pid) {
  ProcInfo info;
  return !read_proc_info(pid, info) || info.state == 'T' || info.state == 't' ||
         info.state == 'Z' || info.state == 'X';
}

}  // namespace ostrel::posixproc::job
