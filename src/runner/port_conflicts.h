// PortConflicts: after a run ends by itself, whether its last output says that an address was in
// use, and if so, who holds the port now. The exit watcher asks it once per run end; the lines it
// returns are written after "Exited with code …":
//
//   Port 5173 is in use by node (pid 4242) — the command Web in ostrel
//
// The port comes from the output line that reports the failure (":5173", "port 5173"); when no
// such line names one, from the ports the command was last seen listening on (the usage
// monitor's record, which exists only for runs sampled while the page was watching).
//
// Thread safety: explain() may run on many exit-watcher threads at once; it takes the run lock
// only to copy lines and jobs, and reads the system without it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runner/exit_watcher.h"
#include "runner/process_host.h"
#include "runner/run_table.h"
#include "runner/tree_usage.h"

namespace ostrel::runner {

// How many of a run's last output lines are searched.
inline constexpr std::size_t kPortSearchLines = 20;

// None when no line says that an address is in use ("address already in use", "EADDRINUSE",
// "port is already allocated", "Only one usage of each socket address", in any letter case);
// else the ports those lines name, in order of appearance, without repeats (empty when they name
// none).
std::optional<std::vector<std::uint16_t>> ports_in_use(std::span<const std::string> lines);

// "Port {port} is in use by {program} (pid {pid})", with " — the command {name} in ostrel" when
// `command` names the ostrel command the holder belongs to.
std::string port_holder_line(std::uint16_t port, const PortHolder& holder,
                             const std::optional<std::string>& command);

class PortConflicts {
 public:
  // The ports a command was last seen listening on.
  using LastPorts = std::function<std::vector<ListeningPort>(const std::string& id)>;

  PortConflicts(ProcessHost& host, RunTable& table, FindDef find_def, LastPorts last_ports)
      : host_(host),
        table_(table),
        find_def_(std::move(find_def)),
        last_ports_(std::move(last_ports)) {}

  // The lines that explain the end of the run `token` of `id`; empty when it was stopped, when
  // its output reports no address in use, or when no process holds the port now.
  std::vector<std::string> explain(const std::string& id, std::uint64_t token);

 private:
  // The name of the ostrel command whose tree holds `pid`, if any.
  std::optional<std::string> command_holding(std::uint32_t pid);

  ProcessHost& host_;
  RunTable& table_;
  FindDef find_def_;
  LastPorts last_ports_;
};

}  // namespace ostrel::runner
