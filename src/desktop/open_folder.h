// "open_data_dir": creates the folder (with its parents) and opens it with the desktop's default
// handler for folders (through the desktop portal where there is one), without waiting for it.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace ostrel::desktop {

// Fails with the system's text of the folder creation, or GLib's when no handler can open it.
base::Result<void> open_folder(const std::filesystem::path& folder);

}  // namespace ostrel::desktop
