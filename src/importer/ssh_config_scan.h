// The tunnels of the user's ssh configuration: one "ssh -N {host}" per Host block (of
// ~/.ssh/config and the files it Includes) that has a LocalForward, RemoteForward or
// DynamicForward. Patterns (Host with * or ?) are not hosts one can connect to, so they are left
// out. Tunnels are proposed in the group "Tunnels", kept alive and restarted after sleep.
//
// Thread safety: pure functions; scan_ssh_config only reads files.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "importer/found_command.h"

namespace ostrel::importer {

// The text of an included file, or none when it cannot be read.
using ReadFile = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// Scans `text` (the file `file`, shown as `shown` in messages and sources). Include lines name
// files relative to `ssh_dir`, with * and ? patterns; each is read through `read`.
ScanResult scan_ssh_config_text(std::string_view text, const std::string& shown,
                                const std::filesystem::path& ssh_dir, const ReadFile& read);

// ~/.ssh/config of the user whose home is `home`; nothing found when it does not exist.
ScanResult scan_ssh_config(const std::filesystem::path& home);

}  // namespace ostrel::importer
