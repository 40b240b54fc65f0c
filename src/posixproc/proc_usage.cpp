#include "posixproc/proc_usage.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace ostrel::posixproc {
namespace {

// The next space-separated word of `text` from `pos`; empty at the end.
std::string_view next_word(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
    ++pos;
  std::size_t start = pos;
  while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '\n')
    ++pos;
  return text.substr(start, pos - start);
}

template <typename T>
std::optional<T> parse_number(std::string_view word, int base = 10) {
  T value{};
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  if (error != std::errc() || end != word.data() + word.size() || word.empty())
    return std::nullopt;
  return value;
}

// "0100007F:1F90" (IPv4) or 32 hex digits and a port (IPv6). The kernel prints the address as
// 32-bit words in the machine's byte order, so each word's bytes are read back as one integer.
std::optional<runner::ListeningPort> parse_endpoint(std::string_view text, bool ipv6) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos)
    return std::nullopt;
  std::string_view hex = text.substr(0, colon);
  std::optional<std::uint16_t> port = parse_number<std::uint16_t>(text.substr(colon + 1), 16);
  const std::size_t words = ipv6 ? 4 : 1;
  if (!port || hex.size() != words * 8)
    return std::nullopt;
  unsigned char bytes[16];
  for (std::size_t w = 0; w < words; ++w) {
    std::optional<std::uint32_t> word = parse_number<std::uint32_t>(hex.substr(w * 8, 8), 16);
    if (!word)
      return std::nullopt;
    std::memcpy(bytes + w * 4, &*word, 4);
  }
  char buf[INET6_ADDRSTRLEN];
  if (::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes, buf, sizeof buf) == nullptr)
    return std::nullopt;
  return runner::ListeningPort{runner::PortProto::tcp, buf, *port};
}

constexpr std::string_view kTcpListen = "0A";
constexpr std::string_view kUdpUnconnected = "07";

}  // namespace

std::optional<std::uint64_t> parse_cpu_stat_usage(std::string_view text) {
  constexpr std::string_view kKey = "usage_usec ";
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (line.starts_with(kKey))
      return parse_number<std::uint64_t>(line.substr(kKey.size()));
    if (end == std::string_view::npos)
      break;
    pos = end + 1;
  }
  return std::nullopt;
}

std::optional<ProcStatUsage> parse_proc_stat(std::string_view text) {
  // "pid (comm) state ppid ..."; comm may hold spaces and parentheses, so take the last ')'.
  std::size_t close = text.rfind(')');
  if (close == std::string_view::npos)
    return std::nullopt;
  std::size_t pos = close + 1;
  std::uint64_t fields[25] = {};  // by the numbers of proc(5): state is 3, rss 24
  ProcStatUsage usage;
  for (int field = 3; field <= 24; ++field) {
    std::string_view word = next_word(text, pos);
    if (word.empty())
      return std::nullopt;
    if (field == 3) {
      usage.state = word.front();
      continue;
    }
    if (field >= 14 && field != 22 && field != 23) {
      // utime, stime, cutime, cstime, priority, nice, threads, itrealvalue, rss; the signed ones
      // (cutime, cstime, priority, nice) are never negative for the fields used here.
      std::optional<std::int64_t> value = parse_number<std::int64_t>(word);
      if (!value)
        return std::nullopt;
      fields[field] = *value < 0 ? 0 : static_cast<std::uint64_t>(*value);
    }
  }
  usage.own_ticks = fields[14] + fields[15];
  usage.children_ticks = fields[16] + fields[17];
  usage.rss_pages = fields[24];
  usage.threads = fields[20];
  return usage;
}

std::vector<ListeningSocket> parse_socket_table(std::string_view text, runner::PortProto proto,
                                                bool ipv6) {
  std::vector<ListeningSocket> out;
  std::size_t pos = text.find('\n');  // the first line names the columns
  while (pos != std::string_view::npos && pos < text.size()) {
    std::size_t end = text.find('\n', pos + 1);
    std::string_view line = text.substr(
        pos + 1, end == std::string_view::npos ? std::string_view::npos : end - pos - 1);
    pos = end;
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    std::size_t at = 0;
    std::string_view words[10];
    for (std::string_view& word : words)
      word = next_word(line, at);
    if (words[9].empty())
      continue;
    std::string_view state = words[3];
    if (proto == runner::PortProto::tcp ? state != kTcpListen : state != kUdpUnconnected)
      continue;
    std::optional<runner::ListeningPort> local = parse_endpoint(words[1], ipv6);
    std::optional<std::uint64_t> inode = parse_number<std::uint64_t>(words[9]);
    if (!local || !inode || local->port == 0 || *inode == 0)
      continue;
    local->proto = proto;
    out.push_back({*inode, std::move(*local)});
  }
  return out;
}

std::optional<std::uint64_t> socket_inode(std::string_view link) {
  constexpr std::string_view kPrefix = "socket:[";
  if (!link.starts_with(kPrefix) || !link.ends_with(']'))
    return std::nullopt;
  return parse_number<std::uint64_t>(link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1));
}

}  // namespace ostrel::posixproc
