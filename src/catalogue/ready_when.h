// ReadyWhen: what a command's `readyWhen` text asks for before its run counts as ready, so that
// the commands that start after it may start.
//
// Three forms: empty (ready one second after the run starts), "port:{n}" (ready once a TCP
// connection to localhost:{n} succeeds) and "line:{pattern}" (ready once an output line, colour
// codes removed, matches the ECMAScript regular expression). Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ostrel::catalogue {

struct ReadyWhen {
  enum class Kind {
    after_start,  // no readyWhen: a second of running
    port,         // a TCP connection to localhost:port succeeds
    line,         // an output line matches `pattern`
  };
  Kind kind = Kind::after_start;
  std::uint16_t port = 0;  // 1–65535 for Kind::port
  std::string pattern;     // a valid ECMAScript regular expression for Kind::line

  friend bool operator==(const ReadyWhen&, const ReadyWhen&) = default;
};

// Reads a `readyWhen` text; fails with a message naming what is wrong ("Ready when: the port must
// be a number from 1 to 65535", …).
base::Result<ReadyWhen> parse_ready_when(std::string_view text);

// parse_ready_when without the result, for the checks before a save.
base::Result<void> check_ready_when(std::string_view text);

}  // namespace ostrel::catalogue
