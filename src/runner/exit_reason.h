// What an exit code means to a person: the line written after "Exited with code …" when a run
// ended by itself with a code or signal that has a known meaning.
//
// Pure functions, safe from any thread. Both flavours build and are tested on every platform;
// explain_exit picks the one of the platform it was built for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::runner {

// "The program was not found", "Ended by signal SIGSEGV (segmentation fault)", ...; none when the
// code says nothing beyond itself. `oom_killed`: the run's job counted a kill for lack of memory.
std::optional<std::string> explain_exit(std::optional<std::int32_t> code, bool oom_killed);

// Exit statuses as a POSIX shell reports them: 126, 127, 128 + signal number.
std::optional<std::string> explain_posix_exit(std::optional<std::int32_t> code, bool oom_killed);

// The NTSTATUS codes a crashed Windows process ends with.
std::optional<std::string> explain_windows_exit(std::optional<std::int32_t> code);

}  // namespace ostrel::runner
