#include "catalogue/ready_when.h"

#include <charconv>
#include <regex>
#include <system_error>

namespace ostrel::catalogue {
namespace {

constexpr std::string_view kPortPrefix = "port:";
constexpr std::string_view kLinePrefix = "line:";

base::Result<std::uint16_t> parse_port(std::string_view digits) {
  while (!digits.empty() && digits.front() == ' ')
    digits.remove_prefix(1);
  while (!digits.empty() && digits.back() == ' ')
    digits.remove_suffix(1);
  unsigned value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || value < 1 ||
      value > 65535)
    return base::fail(base::ErrorCode::invalid_argument,
                      "Ready when: the port must be a number from 1 to 65535");
  return static_cast<std::uint16_t>(value);
}

base::Result<void> check_pattern(const std::string& pattern) {
  if (pattern.empty())
    return base::fail(base::ErrorCode::invalid_argument,
                      "Ready when: the output line pattern is empty");
  try {
    std::regex compiled(pattern, std::regex::ECMAScript);
  } catch (const std::regex_error& error) {
    return base::fail(
        base::ErrorCode::invalid_argument,
        std::string("Ready when: the output line pattern is not a valid regular expression (") +
            error.what() + ")");
  }
  return {};
}

}  // namespace

base::Result<ReadyWhen> parse_ready_when(std::string_view text) {
  ReadyWhen ready;
  if (text.empty())
    return ready;
  if (text.starts_with(kPortPrefix)) {
    auto port = parse_port(text.substr(kPortPrefix.size()));
    if (!port)
      return std::unexpected(port.error());
    ready.kind = ReadyWhen::Kind::port;
    ready.port = *port;
    return ready;
  }
  if (text.starts_with(kLinePrefix)) {
    ready.pattern = std::string(text.substr(kLinePrefix.size()));
    if (auto ok = check_pattern(ready.pattern); !ok)
      return std::unexpected(ok.error());
    ready.kind = ReadyWhen::Kind::line;
    return ready;
  }
  return base::fail(base::ErrorCode::invalid_argument,
                    "Ready when must be \"port:{number}\" or \"line:{pattern}\"");
}

base::Result<void> check_ready_when(std::string_view text) {
  auto ready = parse_ready_when(text);
  if (!ready)
    return std::unexpected(ready.error());
  return {};
}

}  // namespace ostrel::catalogue
