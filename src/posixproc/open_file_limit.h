// The soft limit of open files. Each run holds a few descriptors for as long as it lasts, so the
// usual soft limit of 1024 would cap ostrel at a few hundred commands; the hard limit is what the
// system grants. Commands get the original soft limit back: some still use select(), which
// cannot take descriptors above 1023.
#pragma once

#include <cstdint>
#include <optional>

namespace ostrel::posixproc {

// Raises this process's soft RLIMIT_NOFILE to its hard limit, once per process; returns the soft
// limit it had before the first call (none when it could not be read). Safe from any thread.
std::optional<std::uint64_t> raise_open_file_limit();

}  // namespace ostrel::posixproc
