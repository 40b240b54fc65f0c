// One line of a command's log, as the page receives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::runner {

enum class LogKind {
  out,     // the process's standard output, "o"
  err,     // its standard error, "e"
  system,  // a line the supervisor wrote about the run, "s"
};

std::string_view kind_name(LogKind kind);

struct LogLine {
  std::uint64_t seq = 0;
  std::int64_t ts = 0;  // when the line was appended, ms since the epoch
  LogKind kind = LogKind::out;
  std::string text;

  friend bool operator==(const LogLine&, const LogLine&) = default;
};

}  // namespace ostrel::runner
