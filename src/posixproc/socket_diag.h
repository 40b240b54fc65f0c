// The system's listening sockets through the kernel's socket diagnostics (NETLINK_SOCK_DIAG):
// TCP sockets in the LISTEN state and unconnected UDP sockets bound to a port, IPv4 and IPv6.
//
// The same facts as /proc/net/{tcp,tcp6,udp,udp6}, but the kernel filters by state before it
// walks its tables: reading /proc/net/tcp walks every bucket of the connection hash, which costs
// milliseconds on a machine with much memory even when it holds a handful of sockets.
//
// Thread safety: any thread; each call uses a netlink socket of its own.
#pragma once

#include <optional>
#include <vector>

#include "posixproc/proc_usage.h"

namespace ostrel::posixproc {

// None when the kernel refuses the query (no sock_diag support, or not allowed here).
std::optional<std::vector<ListeningSocket>> query_listening_sockets();

}  // namespace ostrel::posixproc
