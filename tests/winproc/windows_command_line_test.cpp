// The Windows launch lines against the system's own parsing of a command line.
#include <gtest/gtest.h>
#include <windows.h>

#include "runner/launch_line.h"
// After windows.h, which it needs.
#include <shellapi.h>

#include "base/wide_string.h"

namespace ostrel::runner {
namespace {

// What the usual command-line parsing makes of `line`, after the program name.
std::vector<std::string> parsed_arguments(const std::string& line) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(base::to_wide(line).c_str(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i)
    args.push_back(base::from_wide(argv[i]));
  LocalFree(argv);
  return args;
}

TEST(QuoteWindowsArg, SurvivesTheSystemsParsing) {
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
    EXPECT_EQ(quote_windows_arg(c.argument), c.quoted);
    EXPECT_EQ(parsed_arguments("p.exe " + quote_windows_arg(c.argument)),
              std::vector<std::string>{c.argument});
  }
}

TEST(WindowsCommandLine, QuotesTheProgramAndAppendsRawArgumentsUnchanged) {
  LaunchSpec cmd;
  cmd.program = "C:\\Windows\\system32\\cmd.exe";
  cmd.args = {{"/d /s /c \"cd C:\\work && server.exe --port 8080\"", true}};
  EXPECT_EQ(
      windows_command_line(cmd),
      "\"C:\\Windows\\system32\\cmd.exe\" /d /s /c \"cd C:\\work && server.exe --port 8080\"");

  LaunchSpec pwsh;
  pwsh.program = "pwsh.exe";
  pwsh.args = {{"-NoLogo", false}, {"-EncodedCommand", false}, {"a b", false}};
  EXPECT_EQ(windows_command_line(pwsh), "\"pwsh.exe\" -NoLogo -EncodedCommand \"a b\"");

  LaunchSpec bare;
  bare.program = "C:\\Program Files\\tool\\tool.exe";
  bare.args = {{"--port 8080", true}};
  EXPECT_EQ(windows_command_line(bare), "\"C:\\Program Files\\tool\\tool.exe\" --port 8080");
  EXPECT_EQ(parsed_arguments(windows_command_line(bare)),
            (std::vector<std::string>{"--port", "8080"}));
}

}  // namespace
}  // namespace ostrel::runner
