// What a command's process tree uses: CPU time, memory, process count and the sockets it listens
// on, as a host reads them for one job (TreeUsage), and as the page receives them for one
// command in the "usage" event (CommandUsage).
//
// Thread safety: plain values.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::runner {

enum class PortProto { tcp, udp };

// "tcp" or "udp", as in JSON.
std::string_view proto_name(PortProto proto);

// A TCP socket in the listening state or a bound UDP socket.
struct ListeningPort {
  PortProto proto = PortProto::tcp;
  std::string address;  // "127.0.0.1", "0.0.0.0", "::1", "::", ...
  std::uint16_t port = 0;

  friend auto operator<=>(const ListeningPort&, const ListeningPort&) = default;
};

// One job's tree at the moment it was read.
struct TreeUsage {
  std::uint64_t cpu_time_us = 0;  // CPU time the tree has used since its run began
  std::uint64_t memory_bytes = 0;
  std::uint32_t processes = 0;
  std::vector<ListeningPort> ports;  // sorted, without duplicates
};

// A process that listens on a port.
struct PortHolder {
  std::uint32_t pid = 0;
  std::string program;  // executable base name; empty when it could not be read
};

// One running command in the "usage" event.
struct CommandUsage {
  std::string id;
  double cpu = 0;  // percent of one core over the last interval
  std::uint64_t memory = 0;
  std::uint32_t processes = 0;
  std::vector<ListeningPort> ports;
};

// [{"id", "cpu", "memory", "processes", "ports": [{"proto", "address", "port"}]}, ...]; cpu is
// rounded to one decimal.
std::string usage_json(const std::vector<CommandUsage>& usage);

// Sorts the ports and drops repeats (one process can listen on a port through several sockets,
// several processes of a tree can share one).
void normalise_ports(std::vector<ListeningPort>& ports);

}  // namespace ostrel::runner
