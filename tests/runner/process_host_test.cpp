/*
 * Checks that is_console_host accepts the exact name conhost.exe in any letter case and refuses a
 * missing extension, a trailing space, an extra first letter and an empty name.
 */
#include "runner/process_host.h"

#include <gtest/gtest.h>

namespace ostrel::runner {
namespace {

TEST(IsConsoleHost, MatchesOnlyConhostInAnyLetterCase) {
  struct Case {
    const char* name;
    bool expected;
  };
  constexpr Case kCases[] = {
      {"conhost.exe", true},   {"CONHOST.EXE", true},   {"ConHost.Exe", true}, {"conhost", false},
      {"conhost.exe ", false}, {"xconhost.exe", false}, {"", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_console_host(c.name), c.expected);
  }
}

}  // namespace
}  // namespace ostrel::runner
