// Where the catalogue lives: the data directory and the catalogue file in it.
//
// Resolved once at start-up; the first save creates the folder (create_data_dir).
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace ostrel::catalogue {

inline constexpr std::string_view kAppIdentifier = "com.talvena.ostrel";
inline constexpr std::string_view kStoreFileName = "commands.json";

// OSTREL_DATA_DIR when it is set (even empty; used unchanged, a relative value is relative to the
// working directory), else the platform's per-user data folder joined with kAppIdentifier:
// $XDG_DATA_HOME/com.talvena.ostrel or ~/.local/share/com.talvena.ostrel on Linux, the roaming
// application-data folder on Windows. Fails when the platform cannot tell that folder.
base::Result<std::filesystem::path> resolve_data_dir();

// The per-user data folder of the platform (without the identifier). One per platform, in
// data_dir_posix.cpp and data_dir_windows.cpp.
base::Result<std::filesystem::path> user_data_root();

// Creates `dir` with every missing parent. On POSIX each folder it creates is private to the user
// (0700): the catalogue's environment lines often hold tokens. Folders that exist are left as
// they are. One per platform.
base::Result<void> create_data_dir(const std::filesystem::path& dir);

// data_dir / "commands.json".
std::filesystem::path store_path_in(const std::filesystem::path& data_dir);

}  // namespace ostrel::catalogue
