// What a job's tree uses on Windows: its CPU time from the job's accounting, each process's
// working set, and the listening sockets of the system with their owners' pids.
//
// Thread safety: stateless; any thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "runner/tree_usage.h"

namespace ostrel::winproc {

// User and kernel time of every process that ever ran in the job
// (JobObjectBasicAccountingInformation); none when the query fails.
std::optional<std::uint64_t> job_cpu_time_us(HANDLE job);

// The process's working set (GetProcessMemoryInfo); 0 when it cannot be opened or read.
std::uint64_t process_memory_bytes(std::uint32_t pid);

// One listening socket and the process that owns it.
struct OwnedPort {
  std::uint32_t pid = 0;
  runner::ListeningPort port;
};

// TCP sockets in the LISTEN state and bound UDP sockets, IPv4 and IPv6, with their owners
// (GetExtendedTcpTable, GetExtendedUdpTable); the tables that cannot be read are left out.
std::vector<OwnedPort> listening_ports();

}  // namespace ostrel::winproc
