// Readers of the Linux files that tell what a process tree uses: a cgroup's cpu.stat, a
// process's /proc/<pid>/stat, the socket tables /proc/net/{tcp,tcp6,udp,udp6} and the links in
// /proc/<pid>/fd. Each takes the file's text (or the link's target), so they are tested on fixed
// samples; tree_sampler.h does the reading.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "runner/tree_usage.h"

namespace ostrel::posixproc {

// "usage_usec" of a cgroup's cpu.stat: the CPU time of everything that ever ran in it.
std::optional<std::uint64_t> parse_cpu_stat_usage(std::string_view text);

// The usage fields of one /proc/<pid>/stat line.
struct ProcStatUsage {
  char state = '?';
  std::uint64_t own_ticks = 0;       // utime + stime, in clock ticks
  std::uint64_t children_ticks = 0;  // cutime + cstime: its children that it has reaped
  std::uint64_t rss_pages = 0;       // resident set, as statm's second field
  std::uint64_t threads = 0;
};

std::optional<ProcStatUsage> parse_proc_stat(std::string_view text);

// One socket that listens: a TCP socket in the LISTEN state, or a UDP socket bound to a port and
// not connected to a peer.
struct ListeningSocket {
  std::uint64_t inode = 0;
  runner::ListeningPort port;
};

// The listening sockets of one /proc/net table (tcp and udp: IPv4; tcp6 and udp6: IPv6).
std::vector<ListeningSocket> parse_socket_table(std::string_view text, runner::PortProto proto,
                                                bool ipv6);

// The inode of a descriptor link "socket:[12345]"; none for every other kind of descriptor.
std::optional<std::uint64_t> socket_inode(std::string_view link);

}  // namespace ostrel::posixproc
