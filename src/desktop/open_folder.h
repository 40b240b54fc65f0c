// "open_data_dir": creates the folder (with its parents) and opens it in the file manager with
// xdg-open, without waiting for it.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace ostrel::desktop {

// Fails with the system's text of the folder creation or of starting the program.
base::Result<void> open_folder(const std::filesystem::path& folder,
                               const char* program = "xdg-open");

}  // namespace ostrel::desktop
