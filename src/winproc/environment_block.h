// The environment block CreateProcessW takes for a LaunchSpec (its command line is
// runner::windows_command_line). Pure functions, so that the block can be checked exactly.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::winproc {

// The child's environment block: the inherited "NAME=value" entries with `additions` set on top
// (names compare case-insensitively; a later pair wins), sorted by name case-insensitively as
// Windows expects, each entry ended by NUL and the block by one more NUL. Entries whose name
// starts with "=" (the per-drive folders) are kept as they are.
std::wstring environment_block(const std::vector<std::wstring>& inherited,
                               const std::vector<std::pair<std::string, std::string>>& additions);

// The entries of a block such as GetEnvironmentStringsW returns.
std::vector<std::wstring> split_environment_block(const wchar_t* block);

}  // namespace ostrel::winproc
