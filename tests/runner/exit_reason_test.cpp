/*
 * Tables of exit codes and the sentence expected for each, for POSIX shells and for Windows. The
 * two functions are tested apart because the same number can mean different things: 137 is a
 * SIGKILL to the first and nothing to the second. nullopt as a code means that none is known, and
 * as a reason that there is nothing to explain.
 */
#include "runner/exit_reason.h"

#include <gtest/gtest.h>

namespace ostrel::runner {
namespace {

// NTSTATUS failures lie above the int32 range, so a bare literal would be a narrowing error in the
// tables' braces. The cast keeps the bits: 0xC0000005 becomes -1073741819.
constexpr std::int32_t nt(std::uint32_t status) {
  return static_cast<std::int32_t>(status);
}

// A shell reports death by signal N as 128 + N, so 139 is signal 11. 128 itself would be signal 0,
// which is none. The memory flag outranks the code, even a missing one, but not a code of 0: a run
// that succeeded needs no reason.
TEST(ExplainPosixExit, KnownCodesAndSignals) {
  struct Case {
    std::optional<std::int32_t> code;
    bool oom;
    std::optional<std::string> reason;
  } cases[] = {
      {0, false, std::nullopt},
      {1, false, std::nullopt},
      {std::nullopt, false, std::nullopt},
      {126, false, "The program could not be run (permission denied or not an executable)"},
      {127, false, "The program was not found"},
      {128, false, std::nullopt},
      {128 + 9, false, "Ended by signal SIGKILL (killed)"},
      {128 + 11, false, "Ended by signal SIGSEGV (segmentation fault)"},
      {128 + 6, false, "Ended by signal SIGABRT (aborted)"},
      {128 + 15, false, "Ended by signal SIGTERM (asked to stop)"},
      {128 + 2, false, "Ended by signal SIGINT (interrupted)"},
      {128 + 13, false, "Ended by signal SIGPIPE (broken pipe)"},
      {128 + 10, false, std::nullopt},  // SIGUSR1 has no common meaning
      {255, false, std::nullopt},
      // A kill for lack of memory explains any failure of the run, also one the shell reports.
      {128 + 9, true, "Killed by the system: out of memory"},
      {1, true, "Killed by the system: out of memory"},
      {std::nullopt, true, "Killed by the system: out of memory"},
      {0, true, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(explain_posix_exit(c.code, c.oom), c.reason)
        << (c.code ? std::to_string(*c.code) : "none") << " oom " << c.oom;
}

TEST(ExplainWindowsExit, CommonNtStatusCodes) {
  struct Case {
    std::optional<std::int32_t> code;
    std::optional<std::string> reason;
  } cases[] = {
      {nt(0xC0000005), "Ended by STATUS_ACCESS_VIOLATION (access violation)"},
      {nt(0xC00000FD), "Ended by STATUS_STACK_OVERFLOW (stack overflow)"},
      {nt(0xC0000409), "Ended by STATUS_STACK_BUFFER_OVERRUN (stack buffer overrun)"},
      {nt(0xC000013A), "Ended by STATUS_CONTROL_C_EXIT (ended with Ctrl+C)"},
      {nt(0xC0000135), "Ended by STATUS_DLL_NOT_FOUND (a DLL it needs was not found)"},
      {nt(0xC0000374), "Ended by STATUS_HEAP_CORRUPTION (heap corruption)"},
      {nt(0xC000001D), "Ended by STATUS_ILLEGAL_INSTRUCTION (illegal instruction)"},
      {0, std::nullopt},
      {1, std::nullopt},
      {137, std::nullopt},  // only POSIX shells mean a signal by 128 + N
      {std::nullopt, std::nullopt},
  };
  // The message prints 0 for a missing code too, so a failure that shows 0 may come from either
  // row.
  for (const Case& c : cases)
    EXPECT_EQ(explain_windows_exit(c.code), c.reason) << (c.code ? *c.code : 0);
}

}  // namespace
}  // namespace ostrel::runner
