// The two strings CreateProcessW takes from a LaunchSpec: the command line and the environment.
//
// Pure functions, so that what a command's interpreter finally receives can be checked exactly.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/launch_spec.h"

namespace ostrel::winproc {

// One argument quoted so that the usual parsing of a command line (CommandLineToArgvW and the C
// runtime) gives it back unchanged: left alone when it has no white space or quote, else put in
// quotes with the backslashes before a quote (and before the closing quote) doubled.
std::string quote_argument(std::string_view argument);

// The program in quotes (the program name ends at the next quote, with no escapes), then each
// argument after one space: normal ones through quote_argument, raw ones as they are.
std::string command_line(const runner::LaunchSpec& spec);

// The child's environment block: the inherited "NAME=value" entries with `additions` set on top
// (names compare case-insensitively; a later pair wins), sorted by name case-insensitively as
// Windows expects, each entry ended by NUL and the block by one more NUL. Entries whose name
// starts with "=" (the per-drive folders) are kept as they are.
std::wstring environment_block(const std::vector<std::wstring>& inherited,
                               const std::vector<std::pair<std::string, std::string>>& additions);

// The entries of a block such as GetEnvironmentStringsW returns.
std::vector<std::wstring> split_environment_block(const wchar_t* block);

}  // namespace ostrel::winproc
