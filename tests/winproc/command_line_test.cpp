/*
 * Checks the text that starts a Windows process: the quoted command line and the environment
 * block. Quoting is tested against an exact text and also by a round trip through
 * CommandLineToArgvW, so an argument must come back as it went in. Environment blocks are compared
 * character by character and then split again.
 */
#include "winproc/command_line.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "base/wide_string.h"

namespace ostrel::winproc {
namespace {

// What the usual command-line parsing makes of `line`, after the program name.
std::vector<std::string> parsed_arguments(const std::string& line) {
  int count = 0;
  // The first entry is the program name, so the copy starts at 1. The array and its strings are
  // one allocation, which a single LocalFree() releases after the copying.
  wchar_t** argv = CommandLineToArgvW(base::to_wide(line).c_str(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i)
    args.push_back(base::from_wide(argv[i]));
  LocalFree(argv);
  return args;
}

TEST(QuoteArgument, SurvivesTheUsualParsing) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  const Case kCases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"a\\\\b c", "\"a\\\\b c\""},
      {"back\\\"quote", "\"back\\\\\\\"quote\""},
      {"no\\space\\", "no\\space\\"},
      {"caf\u00e9 \u00fc", "\"caf\u00e9 \u00fc\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(quote_argument(c.argument), c.quoted);
    EXPECT_EQ(parsed_arguments("p.exe " + quote_argument(c.argument)),
              std::vector<std::string>{c.argument});
  }
}

TEST(CommandLine, QuotesTheProgramAndAppendsRawArgumentsUnchanged) {
  runner::LaunchSpec cmd;
  cmd.program = "C:\\Windows\\system32\\cmd.exe";
  // `true` marks the argument as raw: quoting it would escape the quotes that cmd.exe has to see.
  cmd.args = {{"/d /s /c \"cd C:\\work && server.exe --port 8080\"", true}};
  EXPECT_EQ(
      command_line(cmd),
      "\"C:\\Windows\\system32\\cmd.exe\" /d /s /c \"cd C:\\work && server.exe --port 8080\"");

  runner::LaunchSpec pwsh;
  pwsh.program = "pwsh.exe";
  pwsh.args = {{"-NoLogo", false}, {"-EncodedCommand", false}, {"a b", false}};
  EXPECT_EQ(command_line(pwsh), "\"pwsh.exe\" -NoLogo -EncodedCommand \"a b\"");

  runner::LaunchSpec bare;
  bare.program = "C:\\Program Files\\tool\\tool.exe";
  bare.args = {{"--port 8080", true}};
  EXPECT_EQ(command_line(bare), "\"C:\\Program Files\\tool\\tool.exe\" --port 8080");
  EXPECT_EQ(parsed_arguments(command_line(bare)), (std::vector<std::string>{"--port", "8080"}));
}

TEST(EnvironmentBlock, AdditionsReplaceCaseInsensitivelyAndTheBlockIsSorted) {
  // The first entry's name itself begins with "=", so a search for the separator must not stop at
  // that character.
  const std::vector<std::wstring> inherited = {L"=C:=C:\\work", L"Path=C:\\bin", L"zeta=1",
                                               L"ALPHA=2"};
  const std::wstring block = environment_block(inherited, {{"PYTHONUNBUFFERED", "1"},
                                                           {"PATH", "C:\\tools;C:\\bin"},
                                                           {"beta", "caf\u00e9"},
                                                           {"Beta", "last wins"},
                                                           {"EMPTY", ""}});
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
  // A lone terminator is not enough, even with no entries.
  EXPECT_EQ(environment_block({}, {}), std::wstring(2, L'\0'));
  EXPECT_TRUE(split_environment_block(L"\0\0").empty());
}

}  // namespace
}  // namespace ostrel::winproc
