// Launch lines: turning a stored command into one concrete process launch (a LaunchSpec).
//
// Two flavours from one set of rules, both pure functions of the definition and a
// LaunchEnvironment, so that every case can be tested on any machine:
//   - Windows: ComSpec "/d /s /c" (or "/k"), powershell.exe / pwsh.exe with an encoded script,
//     or the program itself with the rest of the text as one raw argument;
//   - POSIX: the same joined text and checks, as an argv: "/bin/sh -c", "pwsh" with the same
//     encoded script, or the text split into words.
// build_launch picks the flavour of the platform it was built for.
//
// Building a launch has no side effects; it fails with "the command is empty" or
// "folder not found: <path>", and build_launch first with the messages of
// catalogue::check_no_nul.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "catalogue/command_def.h"
#include "runner/launch_spec.h"

namespace ostrel::runner {

// What building a launch reads from the world: the application's environment and the file
// system's answer to "is this a directory". ProcessHost derives from it.
class LaunchEnvironment {
 public:
  virtual ~LaunchEnvironment() = default;

  // An environment variable of the application; none when unset or not valid Unicode.
  virtual std::optional<std::string> env_var(const std::string& name) = 0;

  // True when the path names an existing directory (links followed).
  virtual bool is_directory(const std::string& path) = 0;
};

enum class LaunchFlavour { windows, posix };

#ifdef _WIN32
inline constexpr LaunchFlavour kNativeFlavour = LaunchFlavour::windows;
#else
inline constexpr LaunchFlavour kNativeFlavour = LaunchFlavour::posix;
#endif

// The launch of `def` for this platform; `terminal` asks for a launch that keeps its window open
// at a prompt when the command ends.
base::Result<LaunchSpec> build_launch(const catalogue::CommandDef& def, bool terminal,
                                      LaunchEnvironment& env);

base::Result<LaunchSpec> build_windows_launch(const catalogue::CommandDef& def, bool terminal,
                                              LaunchEnvironment& env);
base::Result<LaunchSpec> build_posix_launch(const catalogue::CommandDef& def, bool terminal,
                                            LaunchEnvironment& env);

// The first word of a command text (or a double-quoted path) and the text after it.
std::pair<std::string, std::string> split_program(std::string_view text);

// %NAME% references replaced by set variables, then a leading "~" by the profile folder
// (USERPROFILE; on POSIX HOME when USERPROFILE is unset).
std::string expand_path(std::string_view text, LaunchEnvironment& env,
                        LaunchFlavour flavour = kNativeFlavour);

// One "NAME=value" line of a definition's environment text; none for blank lines, comments,
// lines without "=" and empty names.
std::optional<std::pair<std::string, std::string>> parse_env_line(
    std::string_view line, LaunchEnvironment& env, LaunchFlavour flavour = kNativeFlavour);

// The command text of the cmd and direct kinds: lines trimmed, blank ones skipped, continuation
// characters (^ ` \) at a line's end joining with a space, other lines joined with " && ".
std::string join_command_lines(std::string_view command);

// The PowerShell -EncodedCommand value: the UTF-8 console preamble and the script, as UTF-16LE in
// Base64.
std::string encode_powershell_script(std::string_view script);

// The Windows command line of a launch: the program quoted, normal arguments quoted by the usual
// rules (CommandLineToArgvW reads them back unchanged), raw ones appended after one space.
std::string windows_command_line(const LaunchSpec& spec);
std::string quote_windows_arg(std::string_view arg);

// The words of a POSIX "direct" command: blanks separate, double or single quotes group, no
// other escapes.
std::vector<std::string> split_words(std::string_view text);

}  // namespace ostrel::runner
