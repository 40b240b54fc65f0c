#include "runner/port_conflicts.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ostrel::runner {
namespace {

// More than a few ports on one failure is output that merely mentions them; a few are enough.
constexpr std::size_t kMaxPorts = 3;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The number of 1 to 5 digits at `at`, when it is a port (1-65535) and not part of a longer
// number or of an address ("10.0.0.1").
std::optional<std::uint16_t> port_at(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && is_digit(text[end]) && end - at < 6)
    ++end;
  if (end == at || end - at > 5)
    return std::nullopt;
  if (end < text.size() && (is_digit(text[end]) ||
                            (text[end] == '.' && end + 1 < text.size() && is_digit(text[end + 1]))))
    return std::nullopt;
  unsigned long value = std::stoul(std::string(text.substr(at, end - at)));
  if (value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// The ports a line names: after a colon that ends an address (":5173", "0.0.0.0:8080",
// "[::]:3000"), or after the word "port" ("port 5173", "port: 5173", "port=5173").
std::vector<std::uint16_t> ports_named(std::string_view line) {
  std::vector<std::uint16_t> ports;
  const std::string text = lowered(line);
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::optional<std::uint16_t> port;
    if (text[i] == ':' && i + 1 < text.size() && is_digit(text[i + 1])) {
      // Not a time of day or a ratio: the colon must not follow a lone number ("12:30").
      std::size_t before = i;
      while (before > 0 && is_digit(text[before - 1]))
        --before;
      const bool after_number = before < i && (before == 0 || text[before - 1] == ' ');
      // Two colons open the tail of an IPv6 address ("::1"); one or three end an address
      // (":5173", "[::1]:5173", ":::5173", the any-address of IPv6 and a port).
      std::size_t colons = 1;
      while (colons <= i && text[i - colons] == ':')
        ++colons;
      if (!after_number && colons % 2 == 1)
        port = port_at(text, i + 1);
    } else if (text.compare(i, 4, "port") == 0 &&
               (i == 0 || text[i - 1] < 'a' || text[i - 1] > 'z')) {
      std::size_t at = i + 4;
      while (at < text.size() && (text[at] == ' ' || text[at] == ':' || text[at] == '='))
        ++at;
      if (at > i + 4)
        port = port_at(text, at);
    }
    if (port)
      ports.push_back(*port);
  }
  return ports;
}

bool reports_address_in_use(std::string_view line) {
  static constexpr std::array<std::string_view, 4> kTexts = {
      "address already in use", "eaddrinuse", "port is already allocated",
      "only one usage of each socket address"};
  const std::string text = lowered(line);
  return std::any_of(kTexts.begin(), kTexts.end(),
                     [&](std::string_view t) { return text.find(t) != std::string::npos; });
}

}  // namespace

std::optional<std::vector<std::uint16_t>> ports_in_use(std::span<const std::string> lines) {
  bool found = false;
  std::vector<std::uint16_t> ports;
  for (const std::string& line : lines) {
    if (!reports_address_in_use(line))
      continue;
    found = true;
    for (std::uint16_t port : ports_named(line))
      if (std::find(ports.begin(), ports.end(), port) == ports.end())
        ports.push_back(port);
  }
  if (!found)
    return std::nullopt;
  return ports;
}

std::string port_holder_line(std::uint16_t port, const PortHolder& holder,
                             const std::optional<std::string>& command) {
  std::string line = "Port " + std::to_string(port) + " is in use by ";
  line += holder.program.empty() ? "pid " + std::to_string(holder.pid)
                                 : holder.program + " (pid " + std::to_string(holder.pid) + ")";
  if (command)
    line += " \xE2\x80\x94 the command " + *command + " in ostrel";
  return line;
}

std::vector<std::string> PortConflicts::explain(const std::string& id, std::uint64_t token) {
  std::vector<std::string> last;
  {
    RunTable::Locked locked = table_.lock();
    const CommandRun* run = locked.find(id);
    if (run == nullptr || run->generation != token || run->stop_requested)
      return {};
    const std::int64_t since = run->started_at.value_or(0);
    const LineBatch log = run->log.copy_all();
    for (std::size_t i = log.size(); i > 0 && last.size() < kPortSearchLines; --i) {
      const LineView line = log[i - 1];
      if (line.ts < since)
        break;
      if (line.kind != LogKind::system)
        last.emplace_back(line.text);
    }
  }
  std::reverse(last.begin(), last.end());
  std::optional<std::vector<std::uint16_t>> ports = ports_in_use(last);
  if (!ports)
    return {};
  if (ports->empty()) {
    for (const ListeningPort& p : last_ports_(id))
      if (std::find(ports->begin(), ports->end(), p.port) == ports->end())
        ports->push_back(p.port);
  }
  if (ports->size() > kMaxPorts)
    ports->resize(kMaxPorts);

  std::vector<std::string> lines;
  for (std::uint16_t port : *ports) {
    std::vector<PortHolder> holders = host_.port_holders(port);
    if (holders.empty())
      continue;  // freed meanwhile, or held where this user cannot look
    lines.push_back(port_holder_line(port, holders.front(), command_holding(holders.front().pid)));
  }
  return lines;
}

std::optional<std::string> PortConflicts::command_holding(std::uint32_t pid) {
  std::vector<std::pair<std::string, JobHandle>> jobs;
  {
    RunTable::Locked locked = table_.lock();
    for (auto& [id, run] : locked.records())
      if (run.job)
        jobs.emplace_back(id, run.job);
  }
  for (const auto& [id, job] : jobs) {
    std::vector<std::uint32_t> pids = host_.job_process_ids(*job);
    if (std::find(pids.begin(), pids.end(), pid) == pids.end())
      continue;
    if (std::optional<catalogue::CommandDef> def = find_def_(id))
      return def->name;
  }
  return std::nullopt;
}

}  // namespace ostrel::runner
