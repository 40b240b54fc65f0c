/*
 * Pins how the program's arguments are parsed, what the help and version texts contain, and which
 * arguments survive a relaunch. The automation option runs through all three: it is accepted and
 * listed only when the caller allows it, and a relaunch carries it over. Parsing is a table whose
 * trace is the joined arguments, so a failure names its row.
 */
#include "desktop/command_line.h"

#include <gtest/gtest.h>

#include "base/build_info.h"

namespace ostrel::desktop {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, ReadsTheOptions) {
  struct Case {
    std::vector<std::string> args;
    bool automation_allowed;
    Action action;
    bool hidden;
    bool automation;
    std::string error;
  };
  const Case cases[] = {
      {{}, false, Action::run, false, false, ""},
      {{"--autostart"}, false, Action::run, true, false, ""},
      {{"--hidden"}, false, Action::run, true, false, ""},
      {{"--gapplication-service"}, false, Action::run, false, false, ""},
      {{"--automation", "--hidden"}, true, Action::run, true, true, ""},
      {{"--automation"}, false, Action::usage_error, false, false, "unknown option --automation"},
      // Help and version win wherever they stand, even after a bad option would have been read.
      {{"--hidden", "--help"}, false, Action::help, true, false, ""},
      {{"-h"}, false, Action::help, false, false, ""},
      {{"--version", "--nope"}, false, Action::version, false, false, ""},
      // Exactly as written: no other case, no value, no single dash.
      {{"--Autostart"}, false, Action::usage_error, false, false, "unknown option --Autostart"},
      {{"--hidden=1"}, false, Action::usage_error, false, false, "unknown option --hidden=1"},
      {{"-hidden"}, false, Action::usage_error, false, false, "unknown option -hidden"},
      {{"file.txt"}, false, Action::usage_error, false, false, "unexpected argument file.txt"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& a : c.args)
      trace += a + " ";
    SCOPED_TRACE(trace);
    CommandLine line = parse_command_line(c.args, c.automation_allowed);
    EXPECT_EQ(line.action, c.action);
    // The flags are compared for run alone, so those columns have no effect in help, version and
    // error rows. The error text is compared in every row and must be empty unless parsing failed.
    if (c.action == Action::run) {
      EXPECT_EQ(line.hidden, c.hidden);
      EXPECT_EQ(line.automation, c.automation);
    }
    EXPECT_EQ(line.error, c.error);
  }
}

TEST(CommandLine, HelpListsEveryOptionOnALineOfItsOwn) {
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    std::string help = help_text(allowed);
    // The newline and two spaces before the name, and the space after it, mean that a mention
    // inside another option's description does not count.
    for (const char* option : {"--autostart", "--hidden", "--help", "--version"})
      EXPECT_NE(help.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    EXPECT_EQ(help.find("--automation") != std::string::npos, allowed);
  }
  EXPECT_EQ(version_text(), std::string("ostrel ") + base::build::kVersion);
}

TEST(CommandLine, ARelaunchKeepsTheWindowAsTheUserHadIt) {
  const std::vector<std::string> args = {"--autostart", "--automation", "--hidden"};
  // Both --autostart and --hidden would start the window hidden, so they are dropped if it was
  // shown; otherwise the list comes back unchanged, order included.
  EXPECT_EQ(relaunch_arguments(args, /*window_shown=*/true),
            std::vector<std::string>{"--automation"});
  EXPECT_EQ(relaunch_arguments(args, /*window_shown=*/false), args);
}

}  // namespace
}  // namespace ostrel::desktop
