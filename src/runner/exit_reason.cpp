#include "runner/exit_reason.h"

#include <array>
#include <string_view>

namespace ostrel::runner {
namespace {

struct Meaning {
  std::uint32_t code;
  std::string_view name;
  std::string_view description;
};

// Linux's numbers: the POSIX flavour describes the commands the Linux host runs.
constexpr std::array kSignals{
    Meaning{1, "SIGHUP", "hang-up"},
    Meaning{2, "SIGINT", "interrupted"},
    Meaning{4, "SIGILL", "illegal instruction"},
    Meaning{6, "SIGABRT", "aborted"},
    Meaning{7, "SIGBUS", "bus error"},
    Meaning{8, "SIGFPE", "arithmetic error"},
    Meaning{9, "SIGKILL", "killed"},
    Meaning{11, "SIGSEGV", "segmentation fault"},
    Meaning{13, "SIGPIPE", "broken pipe"},
    Meaning{15, "SIGTERM", "asked to stop"},
};

constexpr std::array kNtStatuses{
    Meaning{0xC0000005, "STATUS_ACCESS_VIOLATION", "access violation"},
    Meaning{0xC00000FD, "STATUS_STACK_OVERFLOW", "stack overflow"},
    Meaning{0xC0000409, "STATUS_STACK_BUFFER_OVERRUN", "stack buffer overrun"},
    Meaning{0xC000013A, "STATUS_CONTROL_C_EXIT", "ended with Ctrl+C"},
    Meaning{0xC0000135, "STATUS_DLL_NOT_FOUND", "a DLL it needs was not found"},
    Meaning{0xC0000374, "STATUS_HEAP_CORRUPTION", "heap corruption"},
    Meaning{0xC000001D, "STATUS_ILLEGAL_INSTRUCTION", "illegal instruction"},
};

template <std::size_t N>
std::optional<std::string> ended_by(const std::array<Meaning, N>& table, std::string_view prefix,
                                    std::uint32_t code) {
  for (const Meaning& m : table)
    if (m.code == code)
      return std::string(prefix) + std::string(m.name) + " (" + std::string(m.description) + ")";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> explain_posix_exit(std::optional<std::int32_t> code, bool oom_killed) {
  if (code == 0)
    return std::nullopt;
  if (oom_killed)
    return "Killed by the system: out of memory";
  if (!code)
    return std::nullopt;
  if (*code == 126)
    return "The program could not be run (permission denied or not an executable)";
  if (*code == 127)
    return "The program was not found";
  if (*code > 128)
    return ended_by(kSignals, "Ended by signal ", static_cast<std::uint32_t>(*code - 128));
  return std::nullopt;
}

std::optional<std::string> explain_windows_exit(std::optional<std::int32_t> code) {
  if (!code)
    return std::nullopt;
  return ended_by(kNtStatuses, "Ended by ", static_cast<std::uint32_t>(*code));
}

std::optional<std::string> explain_exit(std::optional<std::int32_t> code, bool oom_killed) {
#ifdef _WIN32
  (void)oom_killed;
  return explain_windows_exit(code);
#else
  return explain_posix_exit(code, oom_killed);
#endif
}

}  // namespace ostrel::runner
