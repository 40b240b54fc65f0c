// Sampling passes over the process trees of several runs: CPU time, memory, process count and
// listening sockets of each, read from the run's cgroup where it has one and from /proc.
//
//   TreeSampler sampler;
//   std::vector<TreeSource> sources = {{.helper = 4242, .cgroup_dir = "/sys/fs/cgroup/.../run"}};
//   std::vector<std::optional<runner::TreeUsage>> usage = sampler.sample(sources);
//
// CPU time comes from the cgroup's cpu.stat, which counts every process that ever ran in it;
// without one it is the sum over the tree's live processes of their own time and that of the
// children they reaped, plus what the job helper reaped (the direct child and every orphan), so it
// never goes back when a process ends. Memory is the cgroup's memory.current where the memory
// controller is on, else the sum of the live processes' resident sets.
//
// Ports: a pass asks the kernel for every listening socket, then finds out which tree holds each
// socket it has not seen before by reading the descriptors of the trees' processes. A socket seen
// before keeps the tree found for it (or none), since a socket cannot change hands between trees
// but by being passed over a Unix socket; so a pass reads descriptors only when a new socket has
// begun to listen, and a quiet system costs no descriptor reads at all.
//
// The small files a pass reads (stat and children of each process, a cgroup's cpu.stat and
// cgroup.procs) stay open until a pass no longer needs them: a few descriptors per run.
//
// Thread safety: any thread; passes run one at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/unique_fd.h"
#include "runner/tree_usage.h"

namespace ostrel::posixproc {

// Where one run's tree is found.
struct TreeSource {
  pid_t helper = 0;                       // the run's job helper; its descendants are the tree
  std::optional<std::string> cgroup_dir;  // the run's cgroup, when it has one
};

namespace detail {
struct OpenFile {
  base::UniqueFd fd;
  bool used = false;  // read by the current pass
};
struct PathHash : std::hash<std::string_view> {
  using is_transparent = void;
};
}  // namespace detail
using OpenFiles =
    std::unordered_map<std::string, detail::OpenFile, detail::PathHash, std::equal_to<>>;

class TreeSampler {
 public:
  // Usage of each tree, in the order of `sources`; none for a tree whose helper is gone.
  std::vector<std::optional<runner::TreeUsage>> sample(std::span<const TreeSource> sources);

 private:
  std::mutex mutex_;
  // Every socket that listened at the last pass, with the helper of the tree that holds it (0 when
  // no tree of that pass held it).
  std::unordered_map<std::uint64_t, pid_t> holder_of_;
  OpenFiles open_files_;
};

// The processes that hold a listening socket on `port`, lowest pid first.
std::vector<runner::PortHolder> find_port_holders(std::uint16_t port);

}  // namespace ostrel::posixproc
