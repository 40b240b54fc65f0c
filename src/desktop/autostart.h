// Start at login: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/com.talvena.ostrel.desktop,
// that runs this executable with "--autostart".
//
// The query honours the system folders ($XDG_CONFIG_DIRS/autostart) too, the way session
// managers read them: a per-user entry overrides a system entry of the same name.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace ostrel::desktop {

std::filesystem::path user_autostart_file();

// Whether the session starts ostrel at login.
bool autostart_enabled();

// Writes the per-user entry for `executable`.
base::Result<void> enable_autostart(const std::filesystem::path& executable);

// Removes the per-user entry; when a system entry would still start ostrel, leaves a per-user
// entry with Hidden=true that switches it off.
base::Result<void> disable_autostart();

// The Exec value that runs `executable` with `args`, quoted by the desktop entry rules.
std::string desktop_exec_line(const std::string& executable, const std::string& args);

}  // namespace ostrel::desktop
