// Pieces of the launch-line rules shared by the two flavours; not for other callers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "catalogue/command_def.h"
#include "runner/launch_line.h"

namespace ostrel::runner::detail {

enum class ShellKind { cmd, windows_powershell, pwsh, direct };

ShellKind shell_kind(std::string_view shell);

// USERPROFILE, or on POSIX HOME when it is unset.
std::optional<std::string> profile_dir(LaunchEnvironment& env, LaunchFlavour flavour);

// The joined (cmd, direct) or trimmed (PowerShell) text; fails when it is empty.
base::Result<std::string> command_text(const catalogue::CommandDef& def, ShellKind kind);

// -NoLogo ... -EncodedCommand <script>, the same on both platforms.
std::vector<LaunchArg> powershell_args(const std::string& text, bool terminal);

// Working folder (checked) and environment additions.
base::Result<void> finish_launch(const catalogue::CommandDef& def, LaunchEnvironment& env,
                                 LaunchFlavour flavour, LaunchSpec& spec);

}  // namespace ostrel::runner::detail
