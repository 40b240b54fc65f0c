/*
 * Pins how a command definition turns into what a process start needs: a program, its arguments, a
 * working folder and environment additions. The text helpers that join lines, split off a program,
 * expand paths, parse environment lines, quote and encode are tested on their own first. The
 * Windows and POSIX builders are then tested on whole definitions, so a failure there with the
 * helpers passing points at how the pieces are combined. The environment is a fake whose variables
 * and existing folders are set by each test, so no result depends on the machine.
 */
#include "runner/launch_line.h"

#include <gtest/gtest.h>

#include "fakes/fake_launch_environment.h"

namespace ostrel::runner {
namespace {

using catalogue::CommandDef;
using fakes::FakeLaunchEnvironment;

// Differs from the bare "cmd.exe" that is used when the variable is unset, so a test can tell
// which of the two was taken.
constexpr const char* kComSpec = R"(C:\Windows\system32\cmd.exe)";
constexpr const char* kProfile = R"(C:\Users\ada)";

// Returned by value, so a test can change its own copy without touching another test's.
FakeLaunchEnvironment windows_env() {
  FakeLaunchEnvironment env;
  env.vars = {{"ComSpec", kComSpec},
              {"USERPROFILE", kProfile},
              {"TEMP", R"(C:\Temp)"},
              {"PATH", R"(C:\bin)"}};
  // The folders that count as existing. A working folder outside this list makes the builders fail
  // with "folder not found".
  env.dirs = {kProfile, R"(C:\work)", R"(C:\Temp\x)", R"(C:\Users\ada\src)"};
  return env;
}

// The defaults describe the plainest definition: run by cmd, in the profile folder because cwd is
// empty, with no environment lines of its own.
CommandDef def_of(std::string command, std::string shell = "cmd", std::string cwd = "",
                  std::string env = "") {
  CommandDef def;
  def.command = std::move(command);
  def.shell = std::move(shell);
  def.cwd = std::move(cwd);
  def.env = std::move(env);
  return def;
}

// Each line is trimmed and blank ones vanish; the rest are joined with " && ", or with a single
// space after a line ending in a caret, backtick or backslash. Only one such character is taken
// off, so "x^^" leaves "x^". In "a\n^\nb" the middle line still counts: "a && " plus nothing plus
// a space plus "b" gives two spaces.
TEST(JoinCommandLines, JoinsTrimsAndContinues) {
  struct Case {
    const char* command;
    const char* joined;
  };
  const Case kCases[] = {
      {"cd C:\\work\nserver.exe --port 8080", "cd C:\\work && server.exe --port 8080"},
      {"tool.exe run ^\n--verbose ^\ntarget", "tool.exe run --verbose target"},
      {"first\n\nsecond \\", "first && second"},
      {"a `\r\nb\r\nc", "a b && c"},
      {"  a  \t\n   \n\tb  ", "a && b"},
      // U+3000 and U+00A0 are white space too; a line of only them is blank.
      {"\xE3\x80\x80"
       "a\xC2\xA0\n\xC2\xA0\n b",
       "a && b"},
      // A continuation character alone adds its separator and no text.
      {"a\n^\nb", "a &&  b"},
      {"a ^   \n  b", "a b"},
      {"^", ""},
      {"\n \r\n", ""},
      {"x^^\ny", "x^ y"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(join_command_lines(c.command), c.joined);
  }
}

// A leading quote makes everything up to the closing quote the program, without the quotes;
// otherwise the first white space ends it. With no closing quote the whole text, opening quote
// included, is the program and nothing is left as the rest. Empty quotes give an empty program but
// still a rest.
TEST(SplitProgram, FirstWordOrQuotedPath) {
  struct Case {
    const char* text;
    const char* program;
    const char* rest;
  };
  const Case kCases[] = {
      {R"("C:\Program Files\tool\tool.exe" --port 8080)", R"(C:\Program Files\tool\tool.exe)",
       "--port 8080"},
      {R"("C:\a b\t.exe")", R"(C:\a b\t.exe)", ""},
      {R"("C:\unclosed --x)", R"(C:\unclosed --x)", ""},
      {"  server.exe   --port 1  ", "server.exe", "--port 1"},
      {"one", "one", ""},
      {"tab\targ", "tab", "arg"},
      {"ideo\xE3\x80\x80"
       "graphic",
       "ideo", "graphic"},
      {"", "", ""},
      {"\"\" x", "", "x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // Both parts are compared as text, so the rest must come back trimmed at both ends but
    // otherwise unsplit.
    auto [program, rest] = split_program(c.text);
    EXPECT_EQ(program, c.program);
    EXPECT_EQ(rest, c.rest);
  }
}

// An unknown name stays as written, and its closing percent sign is used up with it: in
// "%NOPE%TEMP%" the remaining "TEMP%" has no opening sign, so nothing expands. A tilde counts only
// as the first character, alone or followed by either kind of slash, which is why "~ada" is left
// alone.
TEST(ExpandPath, PercentNamesAndLeadingTilde) {
  FakeLaunchEnvironment env = windows_env();
  // A variable set to nothing is not the same as an unset one: "x%EMPTY%y" becomes "xy", while
  // %NOPE% keeps its percent signs.
  env.vars["EMPTY"] = "";
  struct Case {
    const char* text;
    const char* expanded;
  };
  const Case kCases[] = {
      {R"(%TEMP%\x)", R"(C:\Temp\x)"},
      {R"(%NOPE%\x)", R"(%NOPE%\x)"},
      {"%%", "%%"},
      {"a%%b", "a%%b"},
      {"50%", "50%"},
      {"%TEMP", "%TEMP"},
      {"%TEMP%%TEMP%", R"(C:\TempC:\Temp)"},
      {"%NOPE%TEMP%", "%NOPE%TEMP%"},
      {"x%EMPTY%y", "xy"},
      {"~", kProfile},
      {R"(~\src)", R"(C:\Users\ada\src)"},
      {"~/src", "C:\\Users\\ada/src"},
      {"~ada", "~ada"},
      {R"(a\~)", R"(a\~)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(expand_path(c.text, env, LaunchFlavour::windows), c.expanded);
  }
}

// The variables are added one at a time, so each step shows which one decides.
TEST(ExpandPath, TildeNeedsAProfileAndFallsBackToHomeOnlyOnPosix) {
  FakeLaunchEnvironment env;
  EXPECT_EQ(expand_path("~/x", env, LaunchFlavour::windows), "~/x");
  // HOME alone changes nothing for the Windows flavour, where the tilde still stays in the text.
  env.vars["HOME"] = "/home/ada";
  EXPECT_EQ(expand_path("~/x", env, LaunchFlavour::windows), "~/x");
  EXPECT_EQ(expand_path("~/x", env, LaunchFlavour::posix), "/home/ada/x");
  // With both variables set, USERPROFILE wins even for the POSIX flavour.
  env.vars["USERPROFILE"] = "/profile";
  EXPECT_EQ(expand_path("~/x", env, LaunchFlavour::posix), "/profile/x");
}

// The first equals sign splits the line, so "A=b=c" has the value "b=c". Name and value are
// trimmed, then one pair of surrounding quotes comes off, then the value is expanded. That order
// matters for DATA="~\data": the tilde is only in front once the quotes are gone. A single quote
// character is not a pair, so Q=" keeps it as the value.
TEST(ParseEnvLine, NamesValuesQuotesAndSkips) {
  FakeLaunchEnvironment env = windows_env();
  struct Case {
    const char* line;
    // No value means the line adds nothing: blank lines, comments, lines without an equals sign
    // and lines with an empty name.
    std::optional<std::pair<std::string, std::string>> parsed;
  };
  const Case kCases[] = {
      {"A=1", std::pair{"A", "1"}},
      {"  A  =  1  ", std::pair{"A", "1"}},
      {R"(MSG="hello world")", std::pair{"MSG", "hello world"}},
      {R"(Q="")", std::pair{"Q", ""}},
      {R"(Q=")", std::pair{"Q", "\""}},
      {R"(Q="open)", std::pair{"Q", "\"open"}},
      {R"(Q=x")", std::pair{"Q", "x\""}},
      {"A=b=c", std::pair{"A", "b=c"}},
      {"A=", std::pair{"A", ""}},
      {R"(PATH=%PATH%;C:\tools)", std::pair{"PATH", R"(C:\bin;C:\tools)"}},
      {R"(DATA=~\data)", std::pair{"DATA", R"(C:\Users\ada\data)"}},
      {R"(DATA="~\data")", std::pair{"DATA", R"(C:\Users\ada\data)"}},
      {"# A=1", std::nullopt},
      {"  #A=1", std::nullopt},
      {"NOEQUALS", std::nullopt},
      {"=value", std::nullopt},
      {"  =value", std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_env_line(c.line, env, LaunchFlavour::windows), c.parsed);
  }
}

// An argument is quoted only when it is empty or holds white space or a quote. Backslashes are
// doubled only in front of a quote, the closing one included. In a\\"b the two backslashes become
// four and a fifth escapes the quote, while the one in "a\b c" stays single. Without the doubling
// in "C:\my path\\" the last backslash would escape the closing quote.
TEST(QuoteWindowsArg, RoundTripsThroughTheUsualRules) {
  struct Case {
    const char* arg;
    const char* quoted;
  };
  const Case kCases[] = {
      {"plain", "plain"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"tab\there", "\"tab\there\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(C:\path\)", R"(C:\path\)"},
      {R"(C:\my path\)", R"("C:\my path\\")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(a\b c)", R"("a\b c")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(quote_windows_arg(c.arg), c.quoted);
  }
}

// PowerShell takes an encoded command as base64 over UTF-16 little endian, not over UTF-8. The
// preamble goes in front of the script, which is why both expected texts start alike.
TEST(EncodePowershellScript, Utf16LittleEndianBase64WithThePreamble) {
  struct Case {
    const char* script;
    const char* encoded;
  };
  const Case kCases[] = {
      {"Get-Date",
       "WwBDAG8AbgBzAG8AbABlAF0AOgA6AE8AdQB0AHAAdQB0AEUAbgBjAG8AZABpAG4AZwA9AFsAVABlAHgAdAAuAEUAbgB"
       "j"
       "AG8AZABpAG4AZwBdADoAOgBVAFQARgA4AAoARwBlAHQALQBEAGEAdABlAA=="},
      // A character outside the BMP becomes a surrogate pair.
      {"\xC3\xA9\xF0\x9F\x98\x80",
       "WwBDAG8AbgBzAG8AbABlAF0AOgA6AE8AdQB0AHAAdQB0AEUAbgBjAG8AZABpAG4AZwA9AFsAVABlAHgAdAAuAEUAbgB"
       "j"
       "AG8AZABpAG4AZwBdADoAOgBVAFQARgA4AAoA6QA92ADe"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(encode_powershell_script(c.script), c.encoded);
  }
}

// Expected for the two-line script in both the Windows and the POSIX table. One Windows case has
// white space around the script and still expects this text, so the script is trimmed before it is
// encoded while the break between its lines stays.
constexpr const char* kTwoLineScriptEncoded =
    "WwBDAG8AbgBzAG8AbABlAF0AOgA6AE8AdQB0AHAAdQB0AEUAbgBjAG8AZABpAG4AZwA9AFsAVABlAHgAdAAuAEUAbgBjAG"
    "8A"
    "ZABpAG4AZwBdADoAOgBVAFQARgA4AAoAVwByAGkAdABlAC0ASABvAHMAdAAgAGEACgBXAHIAaQB0AGUALQBIAG8AcwB0AC"
    "AA"
    "YgA=";

// One row of the tables for both builders: what goes in, then the program, arguments and folder
// that must come out.
struct LaunchCase {
  const char* name;
  CommandDef def;
  bool terminal;
  std::string program;
  // An argument marked true is raw: it goes into the Windows command line as it stands, without
  // quoting.
  std::vector<LaunchArg> args;
  std::string cwd;
};

// The mode is the one switch that differs: -NoExit for a terminal, -NonInteractive otherwise. The
// lists are compared element by element, so the order of the switches is part of what is checked.
std::vector<LaunchArg> ps_args(const char* mode, const char* encoded) {
  return {{"-NoLogo"},         {"-NoProfile"}, {"-ExecutionPolicy"}, {"Bypass"}, {mode},
          {"-EncodedCommand"}, {encoded}};
}

// For cmd the whole command is one raw argument inside an outer pair of quotes. With /s cmd
// removes just that outer pair, so echo "a b" arrives with its own quotes; the usual backslash
// escapes would reach cmd as plain text. /k replaces /c in a terminal so that the window stays,
// and a direct command there goes through cmd for the same reason.
TEST(BuildWindowsLaunch, ProgramArgumentsAndFolder) {
  const LaunchCase kCases[] = {
      {"cmd joins lines",
       def_of("cd C:\\work\nserver.exe --port 8080"),
       false,
       kComSpec,
       {{"/d /s /c \"cd C:\\work && server.exe --port 8080\"", true}},
       kProfile},
      {"cmd terminal keeps the window",
       def_of("dir"),
       true,
       kComSpec,
       {{"/d /s /k \"dir\"", true}},
       kProfile},
      {"quotes inside reach the interpreter untouched",
       def_of(R"(echo "a b")"),
       false,
       kComSpec,
       {{R"(/d /s /c "echo "a b"")", true}},
       kProfile},
      {"unknown shell runs as cmd",
       def_of("ls", "bash"),
       false,
       kComSpec,
       {{"/d /s /c \"ls\"", true}},
       kProfile},
      {"direct quoted path",
       def_of(R"("C:\Program Files\tool\tool.exe" --port 8080)", "direct"),
       false,
       R"(C:\Program Files\tool\tool.exe)",
       {{"--port 8080", true}},
       kProfile},
      {"direct one word", def_of("server.exe", "direct"), false, "server.exe", {}, kProfile},
      {"direct in a terminal goes through the interpreter",
       def_of("server.exe --x", "direct"),
       true,
       kComSpec,
       {{"/d /s /k \"server.exe --x\"", true}},
       kProfile},
      {"powershell keeps line breaks", def_of("  Write-Host a\nWrite-Host b \n", "powershell"),
       false, "powershell.exe", ps_args("-NonInteractive", kTwoLineScriptEncoded), kProfile},
      {"pwsh terminal", def_of("Write-Host a\nWrite-Host b", "pwsh"), true, "pwsh.exe",
       ps_args("-NoExit", kTwoLineScriptEncoded), kProfile},
      {"cwd with a tilde",
       def_of("x", "cmd", R"( ~\src )"),
       false,
       kComSpec,
       {{"/d /s /c \"x\"", true}},
       R"(C:\Users\ada\src)"},
      {"cwd with a variable",
       def_of("x", "cmd", R"(%TEMP%\x)"),
       false,
       kComSpec,
       {{"/d /s /c \"x\"", true}},
       R"(C:\Temp\x)"},
  };
  for (const LaunchCase& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeLaunchEnvironment env = windows_env();
    base::Result<LaunchSpec> spec = build_windows_launch(c.def, c.terminal, env);
    // Stops the test here on a failure, because the lines below read the result, which exists only
    // on success.
    ASSERT_TRUE(spec.has_value()) << spec.error().message;
    EXPECT_EQ(spec->program, c.program);
    EXPECT_EQ(spec->args, c.args);
    EXPECT_EQ(spec->cwd, c.cwd);
  }
}

// Without ComSpec the bare name is used, and without a profile folder the current one.
TEST(BuildWindowsLaunch, ComSpecAndProfileDefaults) {
  FakeLaunchEnvironment env;
  // Lists the folder this launch falls back to as an existing one.
  env.dirs = {"."};
  base::Result<LaunchSpec> spec = build_windows_launch(def_of("dir"), false, env);
  ASSERT_TRUE(spec.has_value());
  EXPECT_EQ(spec->program, "cmd.exe");
  EXPECT_EQ(spec->cwd, ".");
}

// Checks the final text, where quoting and raw arguments meet. The program is quoted even when it
// has no space, as in "pwsh.exe", so a path such as C:\Program Files cannot be split at its space.
TEST(BuildWindowsLaunch, WholeCommandLine) {
  FakeLaunchEnvironment env = windows_env();
  auto line = [&](const CommandDef& def) {
    return windows_command_line(build_windows_launch(def, false, env).value());
  };
  EXPECT_EQ(line(def_of("cd C:\\work\nserver.exe --port 8080")),
            R"("C:\Windows\system32\cmd.exe" /d /s /c "cd C:\work && server.exe --port 8080")");
  EXPECT_EQ(line(def_of(R"("C:\Program Files\tool\tool.exe" --port 8080)", "direct")),
            R"("C:\Program Files\tool\tool.exe" --port 8080)");
  // Built by hand to reach a program name with a quote in it, which is written without surrounding
  // quotes. The two arguments show both kinds side by side: "x y" gets quotes, the raw one keeps
  // exactly its own.
  LaunchSpec odd;
  odd.program = R"(C:\a"b.exe)";
  odd.args = {{"x y"}, {"raw \"as is\"", true}};
  EXPECT_EQ(windows_command_line(odd), R"(C:\a"b.exe "x y" raw "as is")");
  // The expected text calls the encoder itself, so this checks only the switches and their
  // spacing; the encoded bytes are pinned in the encoder's own test.
  EXPECT_EQ(line(def_of("Get-Date", "pwsh")),
            std::string(R"("pwsh.exe" -NoLogo -NoProfile -ExecutionPolicy Bypass )") +
                "-NonInteractive -EncodedCommand " + encode_powershell_script("Get-Date"));
}

// A command that is empty after joining or trimming is reported before the folder is looked at:
// the case with both faults gives the message about the command. A lone caret counts as empty
// because joining removes it and leaves nothing.
TEST(BuildLaunch, FailuresInTheirOrder) {
  struct Case {
    const char* name;
    CommandDef def;
    const char* message;
  };
  const Case kCases[] = {
      {"blank lines", def_of("\n  \n\t"), "the command is empty"},
      {"only a caret", def_of("^"), "the command is empty"},
      {"direct blank", def_of(" \n", "direct"), "the command is empty"},
      {"powershell white space", def_of(" \n \t ", "powershell"), "the command is empty"},
      {"empty before the folder", def_of("", "cmd", "Z:\\missing"), "the command is empty"},
      {"missing folder", def_of("x", "cmd", "Z:\\missing"), "folder not found: Z:\\missing"},
      {"unset variable stays", def_of("x", "cmd", "%NOPE%\\x"), "folder not found: %NOPE%\\x"},
  };
  // Both builders must give the same messages, so each case runs through both.
  for (LaunchFlavour flavour : {LaunchFlavour::windows, LaunchFlavour::posix}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) +
                   (flavour == LaunchFlavour::windows ? " (windows)" : " (posix)"));
      FakeLaunchEnvironment env = windows_env();
      base::Result<LaunchSpec> spec = flavour == LaunchFlavour::windows
                                          ? build_windows_launch(c.def, false, env)
                                          : build_posix_launch(c.def, false, env);
      ASSERT_FALSE(spec.has_value());
      EXPECT_EQ(spec.error().message, c.message);
    }
  }
}

// A NUL ends a string for the system calls that start a process, so the text after it would be
// lost and something other than the stored definition would run. Each of the three texts has its
// own message.
TEST(BuildLaunch, RefusesANulInWhatRuns) {
  // The length is needed: built from the literal alone, the string would end at the NUL and be
  // empty.
  const std::string nul("\0", 1);
  // In the folder case the part before the NUL is a folder that exists in the fake, so a check
  // that stopped at the NUL would accept it.
  const std::pair<CommandDef, std::string_view> cases[] = {
      {def_of("echo shown" + nul + "; touch CANARY"), "The command contains a NUL character"},
      {def_of("x", "cmd", "C:\\work" + nul + "\\missing"), "The folder contains a NUL character"},
      {def_of("x", "cmd", "", "NUL=a" + nul + "b"), "An environment line contains a NUL character"},
  };
  for (const auto& [def, message] : cases) {
    SCOPED_TRACE(message);
    FakeLaunchEnvironment env = windows_env();
    base::Result<LaunchSpec> spec = build_launch(def, false, env);
    ASSERT_FALSE(spec.has_value());
    EXPECT_EQ(spec.error().message, message);
  }
}

// The built-in PYTHONUNBUFFERED=1 comes first and the definition's lines follow in their order. A
// repeated name is not merged: both values stay in the list, the definition's after the built-in
// one.
TEST(BuildLaunch, EnvironmentAdditionsInOrder) {
  FakeLaunchEnvironment env = windows_env();
  // Eight lines, of which the comment, the one without an equals sign, the one with an empty name
  // and the blank one are skipped. The other four and the built-in entry make the five expected
  // below.
  CommandDef def = def_of("x", "cmd", "",
                          "# comment\nNOEQUALS\n=empty name\r\nMSG = \"a b\"\n"
                          "PYTHONUNBUFFERED=0\nPATH=%PATH%;C:\\tools\n\nDATA=~\\data");
  using Env = std::vector<std::pair<std::string, std::string>>;
  const Env expected = {{"PYTHONUNBUFFERED", "1"},
                        {"MSG", "a b"},
                        {"PYTHONUNBUFFERED", "0"},
                        {"PATH", "C:\\bin;C:\\tools"},
                        {"DATA", "C:\\Users\\ada\\data"}};
  EXPECT_EQ(build_windows_launch(def, false, env).value().env, expected);
  EXPECT_EQ(build_posix_launch(def, false, env).value().env, expected);
}

TEST(SplitWords, QuotesGroupWithoutOtherEscapes) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  const Case kCases[] = {
      {"a b  c", {"a", "b", "c"}},
      {R"('/opt/my tool/run' --name "x y")", {"/opt/my tool/run", "--name", "x y"}},
      {R"(pre"quoted part"post)", {"prequoted partpost"}},
      {R"("it's" 'say "hi"')", {"it's", R"(say "hi")"}},
      {R"(a\ b)", {R"(a\)", "b"}},
      {R"("" x)", {"", "x"}},
      {R"('open ended)", {"open ended"}},
      {"\xE3\x80\x80word\xC2\xA0next", {"word", "next"}},
      {"", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_words(c.text), c.words);
  }
}

// Here each argument is a separate string handed over as it is, so none is marked raw. A direct
// command is split into words, with the first as the program, instead of keeping its rest as one
// text.
TEST(BuildPosixLaunch, ArgvForEachShell) {
  constexpr const char* kHome = "/home/ada";
  // The arguments after the script fill $0 with "sh" and $1 with the command, so the command needs
  // no quoting inside the script. It runs in an inner sh, so an exit in it ends only that one, and
  // the outer shell then replaces itself with the user's shell for the prompt.
  const std::string keep_open = "/bin/sh -c \"$1\"; exec \"${SHELL:-/bin/sh}\"";
  const LaunchCase kCases[] = {
      {"sh joins lines",
       def_of("cd /srv\n./server --port 8080 \\\n --verbose"),
       false,
       "/bin/sh",
       {{"-c"}, {"cd /srv && ./server --port 8080 --verbose"}},
       kHome},
      {"unknown shell runs as sh",
       def_of("echo $HOME", "bash"),
       false,
       "/bin/sh",
       {{"-c"}, {"echo $HOME"}},
       kHome},
      {"sh terminal stays at a prompt",
       def_of("make"),
       true,
       "/bin/sh",
       {{"-c"}, {keep_open}, {"sh"}, {"make"}},
       kHome},
      {"direct splits words",
       def_of(R"('/opt/my tool/run' --port 8080 "a b")", "direct"),
       false,
       "/opt/my tool/run",
       {{"--port"}, {"8080"}, {"a b"}},
       kHome},
      {"direct one word", def_of("top", "direct"), false, "top", {}, kHome},
      {"direct in a terminal goes through sh",
       def_of("top -d 1", "direct"),
       true,
       "/bin/sh",
       {{"-c"}, {keep_open}, {"sh"}, {"top -d 1"}},
       kHome},
      {"powershell runs pwsh", def_of("Write-Host a\nWrite-Host b", "powershell"), false, "pwsh",
       ps_args("-NonInteractive", kTwoLineScriptEncoded), kHome},
      {"pwsh terminal", def_of("Write-Host a\nWrite-Host b", "pwsh"), true, "pwsh",
       ps_args("-NoExit", kTwoLineScriptEncoded), kHome},
      {"cwd with a tilde",
       def_of("x", "cmd", "~/src"),
       false,
       "/bin/sh",
       {{"-c"}, {"x"}},
       "/home/ada/src"},
      {"cwd with a variable",
       def_of("x", "cmd", "%TMPDIR%/x"),
       false,
       "/bin/sh",
       {{"-c"}, {"x"}},
       "/tmp/x"},
  };
  for (const LaunchCase& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeLaunchEnvironment env;
    // USERPROFILE is left out, so the default folder and the tilde both come from HOME. TMPDIR is
    // there for the percent form, which works on POSIX too.
    env.vars = {{"HOME", kHome}, {"TMPDIR", "/tmp"}};
    env.dirs = {kHome, "/home/ada/src", "/tmp/x"};
    base::Result<LaunchSpec> spec = build_posix_launch(c.def, c.terminal, env);
    ASSERT_TRUE(spec.has_value()) << spec.error().message;
    EXPECT_EQ(spec->program, c.program);
    EXPECT_EQ(spec->args, c.args);
    EXPECT_EQ(spec->cwd, c.cwd);
  }
}

// The three folders exist from the start, so only the variables, added one by one, change which is
// chosen.
TEST(BuildPosixLaunch, ProfileFolderPrefersUserProfileThenHomeThenDot) {
  FakeLaunchEnvironment env;
  env.dirs = {".", "/home/ada", "/profile"};
  EXPECT_EQ(build_posix_launch(def_of("x"), false, env).value().cwd, ".");
  env.vars["HOME"] = "/home/ada";
  EXPECT_EQ(build_posix_launch(def_of("x"), false, env).value().cwd, "/home/ada");
  env.vars["USERPROFILE"] = "/profile";
  EXPECT_EQ(build_posix_launch(def_of("x"), false, env).value().cwd, "/profile");
}

}  // namespace
}  // namespace ostrel::runner
