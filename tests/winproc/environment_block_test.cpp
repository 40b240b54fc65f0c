/*
 * Checks that environment_block() merges additions into inherited "NAME=value" entries as one
 * sorted, NUL-separated block, and that split_environment_block() turns such a block back into its
 * entries.
 */
#include "winproc/environment_block.h"

#include <gtest/gtest.h>

namespace ostrel::winproc {
namespace {

TEST(EnvironmentBlock, AdditionsReplaceCaseInsensitivelyAndTheBlockIsSorted) {
  const std::vector<std::wstring> inherited = {L"=C:=C:\\work", L"Path=C:\\bin", L"zeta=1",
                                               L"ALPHA=2"};
  const std::wstring block = environment_block(inherited, {{"PYTHONUNBUFFERED", "1"},
                                                           {"PATH", "C:\\tools;C:\\bin"},
                                                           {"beta", "caf\u00e9"},
                                                           {"Beta", "last wins"},
                                                           {"EMPTY", ""}});
  // The length is given because the literal holds NULs, and a constructor taking just the pointer
  // would stop at the first. Entries with their terminators take 12 + 8 + 15 + 7 + 21 + 19 + 7 =
  // 89 characters, and the NUL that closes the block makes 90.
  const std::wstring expected(
      L"=C:=C:\\work\0ALPHA=2\0Beta=last wins\0EMPTY=\0PATH=C:\\tools;C:\\bin\0"
      L"PYTHONUNBUFFERED=1\0zeta=1\0\0",
      90);
  EXPECT_EQ(block, expected);
  EXPECT_EQ(
      split_environment_block(block.c_str()),
      (std::vector<std::wstring>{L"=C:=C:\\work", L"ALPHA=2", L"Beta=last wins", L"EMPTY=",
                                 L"PATH=C:\\tools;C:\\bin", L"PYTHONUNBUFFERED=1", L"zeta=1"}));
}

TEST(EnvironmentBlock, EmptyBlockHasTwoTerminators) {
  EXPECT_EQ(environment_block({}, {}), std::wstring(2, L'\0'));
  EXPECT_TRUE(split_environment_block(L"\0\0").empty());
}

}  // namespace
}  // namespace ostrel::winproc
