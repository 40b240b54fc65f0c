#include "posixproc/tree_sampler.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "base/unique_fd.h"
#include "posixproc/proc_tree.h"
#include "posixproc/proc_usage.h"
#include "posixproc/socket_diag.h"

namespace ostrel::posixproc {
namespace {

using runner::ListeningPort;
using runner::PortProto;
using SocketMap = std::unordered_map<std::uint64_t, ListeningPort>;

// Every listening socket of the system, by inode: from the kernel's socket diagnostics, else from
// the /proc/net tables.
SocketMap listening_sockets() {
  SocketMap sockets;
  if (std::optional<std::vector<ListeningSocket>> found = query_listening_sockets()) {
    for (ListeningSocket& s : *found)
      sockets.emplace(s.inode, std::move(s.port));
    return sockets;
  }
  struct Table {
    const char* path;
    PortProto proto;
    bool ipv6;
  };
  static constexpr Table kTables[] = {{"/proc/net/tcp", PortProto::tcp, false},
                                      {"/proc/net/tcp6", PortProto::tcp, true},
                                      {"/proc/net/udp", PortProto::udp, false},
                                      {"/proc/net/udp6", PortProto::udp, true}};
  std::string text;
  for (const Table& table : kTables) {
    if (!read_small_file(table.path, text))
      continue;  // no IPv6 in this kernel, say
    for (ListeningSocket& s : parse_socket_table(text, table.proto, table.ipv6))
      sockets.emplace(s.inode, std::move(s.port));
  }
  return sockets;
}

// A pass makes a few thousand small reads, so each costs as few system calls as it can: the files a
// pass reads stay open for the next one and are read again from offset 0 (the kernel produces them
// anew on each read, and an open /proc/<pid> file keeps naming its own process, never one that
// reuses the pid); paths are relative to one open /proc; one read per file (these files are
// produced whole by one read); the descriptor folder read with getdents64.
class ProcReader {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  explicit ProcReader(OpenFiles& open)
      : proc_(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), open_(open) {}

  // The text of a file below /proc (or of an absolute path), up to the buffer's size (a
  // cgroup.procs of over ten thousand pids is cut); empty when it cannot be read.
  std::string_view read(const char* path) {
    auto it = open_.find(std::string_view(path));
    if (it != open_.end()) {
      it->second.used = true;
      if (std::optional<std::string_view> text = pread_all(it->second.fd.get()))
        return *text;
      open_.erase(it);  // its process or cgroup has gone; the path may name a new one
    }
    base::UniqueFd fd(::openat(proc_.get(), path, O_RDONLY | O_CLOEXEC));
    if (!fd)
      return {};
    std::optional<std::string_view> text = pread_all(fd.get());
    if (!text)
      return {};
    open_.emplace(std::string(path), detail::OpenFile{std::move(fd), true});
    return *text;
  }

  std::string_view read(pid_t pid, const char* name) { return read(path(pid, name)); }

  // The pids listed in a file of pids (cgroup.procs, a task's children), appended to `out`.
  void read_pids(const char* path, std::vector<pid_t>& out) {
    std::string_view text = read(path);
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      while (p < end && (*p == ' ' || *p == '\n'))
        ++p;
      pid_t pid = 0;
      auto [next, error] = std::from_chars(p, end, pid);
      if (error != std::errc())
        break;
      out.push_back(pid);
      p = next;
    }
  }

  // Calls `found` with the inode of every socket among the process's descriptors.
  template <typename Found>
  void for_each_socket(pid_t pid, Found&& found) {
    base::UniqueFd dir(::openat(proc_.get(), path(pid, "fd"), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
      return;  // gone, or not ours to read
    alignas(8) char entries[4096];
    char link[64];
    for (;;) {
      long n = ::syscall(SYS_getdents64, dir.get(), entries, sizeof entries);
      if (n <= 0)
        return;
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
        at += entry->d_reclen;
        if (entry->d_name[0] == '.')
          continue;
        ssize_t len = ::readlinkat(dir.get(), entry->d_name, link, sizeof link);
        if (len <= 0)
          continue;
        if (std::optional<std::uint64_t> inode =
                socket_inode(std::string_view(link, static_cast<std::size_t>(len))))
          found(*inode);
      }
    }
  }

  // Closes the files this pass did not read, and marks the rest unread for the next one.
  void close_unused() {
    std::erase_if(open_, [](const auto& entry) { return !entry.second.used; });
    for (auto& [path, file] : open_)
      file.used = false;
  }

  // "<pid>/<name>", in a buffer of the reader's.
  const char* path(pid_t pid, const char* name) {
    char* end = std::to_chars(path_, path_ + 32, pid).ptr;
    *end++ = '/';
    std::size_t len = std::min<std::size_t>(std::strlen(name), sizeof path_ - 64);
    std::memcpy(end, name, len);
    end[len] = '\0';
    return path_;
  }

 private:
  std::optional<std::string_view> pread_all(int fd) {
    ssize_t n;
    do {
      n = ::pread(fd, buf_.get(), kBufferSize - 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
      return std::nullopt;
    buf_[static_cast<std::size_t>(n)] = '\0';
    return std::string_view(buf_.get(), static_cast<std::size_t>(n));
  }

  base::UniqueFd proc_;
  OpenFiles& open_;
  std::unique_ptr<char[]> buf_ = std::make_unique<char[]>(kBufferSize);
  char path_[160];
};

struct Units {
  std::uint64_t us_per_tick;
  std::uint64_t page_bytes;
};

Units system_units() {
  long hz = ::sysconf(_SC_CLK_TCK);
  long page = ::sysconf(_SC_PAGESIZE);
  return {hz > 0 ? 1'000'000 / static_cast<std::uint64_t>(hz) : 10'000,
          page > 0 ? static_cast<std::uint64_t>(page) : 4096};
}

// What one pass knows about the system beyond each tree.
struct PassContext {
  ProcReader proc;
  SocketMap sockets;
  Units units;
  bool memory_current = true;  // false once a cgroup showed that no memory.current exists
};

std::vector<pid_t> thread_ids(pid_t pid) {
  std::vector<pid_t> tids;
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (dir == nullptr)
    return tids;
  while (dirent* e = ::readdir(dir))
    if (e->d_name[0] >= '0' && e->d_name[0] <= '9')
      tids.push_back(static_cast<pid_t>(std::atol(e->d_name)));
  ::closedir(dir);
  return tids;
}

// The tree below the helper with each member's figures, found through the children files of each
// process's threads (of its one thread, without listing them, when it has only one).
void walk_descendants(PassContext& ctx, pid_t helper,
                      std::vector<std::pair<pid_t, ProcStatUsage>>& out) {
  std::vector<pid_t> queue{helper};
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const pid_t pid = queue[next];
    std::optional<ProcStatUsage> stat = parse_proc_stat(ctx.proc.read(pid, "stat"));
    if (!stat)
      continue;  // ended meanwhile
    if (next > 0)
      out.emplace_back(pid, *stat);
    std::vector<pid_t> tids = stat->threads <= 1 ? std::vector<pid_t>{pid} : thread_ids(pid);
    for (pid_t tid : tids) {
      std::string children = "task/" + std::to_string(tid) + "/children";
      ctx.proc.read_pids(ctx.proc.path(pid, children.c_str()), queue);
    }
  }
  // A process reparented to the helper during the walk may have been seen twice.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const auto& a, const auto& b) { return a.first == b.first; }),
            out.end());
}

// One tree's figures, without its ports. With `scan_sockets`, the inodes of the sockets held by its
// processes go into `held`.
std::optional<runner::TreeUsage> sample_tree(const TreeSource& source, PassContext& ctx,
                                             bool scan_sockets, std::vector<std::uint64_t>& held) {
  std::optional<std::uint64_t> cgroup_cpu;
  std::optional<std::uint64_t> cgroup_memory;
  std::vector<std::pair<pid_t, ProcStatUsage>> members;
  std::uint64_t reaped_ticks = 0;
  if (source.cgroup_dir) {
    cgroup_cpu = parse_cpu_stat_usage(ctx.proc.read((*source.cgroup_dir + "/cpu.stat").c_str()));
    if (cgroup_cpu && ctx.memory_current) {
      std::string_view text = ctx.proc.read((*source.cgroup_dir + "/memory.current").c_str());
      std::uint64_t bytes = 0;
      if (std::from_chars(text.data(), text.data() + text.size(), bytes).ec == std::errc())
        cgroup_memory = bytes;
      else
        ctx.memory_current = false;  // the memory controller is not enabled here
    }
    if (cgroup_cpu) {
      std::vector<pid_t> pids;
      ctx.proc.read_pids((*source.cgroup_dir + "/cgroup.procs").c_str(), pids);
      for (pid_t pid : pids)
        if (std::optional<ProcStatUsage> stat = parse_proc_stat(ctx.proc.read(pid, "stat")))
          members.emplace_back(pid, *stat);
    }
  }
  if (!cgroup_cpu) {
    std::optional<ProcStatUsage> helper = parse_proc_stat(ctx.proc.read(source.helper, "stat"));
    if (!helper)
      return std::nullopt;
    reaped_ticks = helper->children_ticks;
    walk_descendants(ctx, source.helper, members);
  }

  runner::TreeUsage usage;
  std::uint64_t ticks = reaped_ticks;
  std::uint64_t rss_pages = 0;
  for (const auto& [pid, stat] : members) {
    if (stat.state == 'Z' || stat.state == 'X')
      continue;  // ended: its time is in its parent's children_ticks
    ++usage.processes;
    ticks += stat.own_ticks + stat.children_ticks;
    rss_pages += stat.rss_pages;
    if (scan_sockets)
      ctx.proc.for_each_socket(pid, [&](std::uint64_t inode) { held.push_back(inode); });
  }
  usage.cpu_time_us = cgroup_cpu ? *cgroup_cpu : ticks * ctx.units.us_per_tick;
  usage.memory_bytes = cgroup_memory ? *cgroup_memory : rss_pages * ctx.units.page_bytes;
  return usage;
}

}  // namespace

std::vector<std::optional<runner::TreeUsage>> TreeSampler::sample(
    std::span<const TreeSource> sources) {
  std::vector<std::optional<runner::TreeUsage>> out;
  std::lock_guard lock(mutex_);
  if (sources.empty()) {
    open_files_.clear();
    return out;
  }
  static const Units units = system_units();
  PassContext ctx{ProcReader(open_files_), listening_sockets(), units};

  std::unordered_map<std::uint64_t, pid_t> holder_of;
  bool fresh = false;
  for (const auto& [inode, port] : ctx.sockets) {
    auto known = holder_of_.find(inode);
    fresh = fresh || known == holder_of_.end();
    holder_of.emplace(inode, known == holder_of_.end() ? 0 : known->second);
  }

  out.reserve(sources.size());
  std::vector<std::uint64_t> held;
  for (const TreeSource& source : sources) {
    held.clear();
    out.push_back(sample_tree(source, ctx, fresh, held));
    for (std::uint64_t inode : held) {
      auto it = holder_of.find(inode);
      if (it != holder_of.end() && !holder_of_.contains(inode))
        it->second = source.helper;
    }
  }
  holder_of_ = std::move(holder_of);
  ctx.proc.close_unused();

  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (!out[i])
      continue;
    for (const auto& [inode, helper] : holder_of_)
      if (helper == sources[i].helper)
        out[i]->ports.push_back(ctx.sockets.at(inode));
    runner::normalise_ports(out[i]->ports);
  }
  return out;
}

std::vector<runner::PortHolder> find_port_holders(std::uint16_t port) {
  SocketMap sockets = listening_sockets();
  std::erase_if(sockets, [port](const auto& entry) { return entry.second.port != port; });
  std::vector<runner::PortHolder> holders;
  if (sockets.empty())
    return holders;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr)
    return holders;
  OpenFiles scan_files;  // a scan of every process keeps nothing open
  ProcReader reader(scan_files);
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0)
      continue;
    bool holds = false;
    reader.for_each_socket(static_cast<pid_t>(pid),
                           [&](std::uint64_t inode) { holds = holds || sockets.contains(inode); });
    if (holds)
      holders.push_back({static_cast<std::uint32_t>(pid), exe_base_name(static_cast<pid_t>(pid))});
  }
  ::closedir(proc);
  std::sort(holders.begin(), holders.end(),
            [](const runner::PortHolder& a, const runner::PortHolder& b) { return a.pid < b.pid; });
  return holders;
}

}  // namespace ostrel::posixproc
