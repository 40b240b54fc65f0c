// The remembered placement of the main window: ".window-state.json" in the default data folder
// (never the OSTREL_DATA_DIR override), keyed by the window's label.
//
// Pure file and JSON work; applying a placement to a window lives in main_window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace ostrel::desktop {

struct WindowPlacement {
  int x = 0;
  int y = 0;
  int width = 0;  // logical pixels, the normal (not maximized) size
  int height = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = false;

  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// $XDG_DATA_HOME/com.talvena.ostrel, else ~/.local/share/com.talvena.ostrel.
std::filesystem::path default_app_folder();

std::filesystem::path window_state_file();

// The placement saved for `label`, or nothing when the file is missing, unreadable or holds no
// sensible placement for it (a broken file must never stop the window from opening).
std::optional<WindowPlacement> load_window_placement(const std::filesystem::path& file,
                                                     const std::string& label);

// Writes the placement for `label`, keeping the entries of other labels; atomic and flushed to
// the disk (g_file_set_contents).
base::Result<void> save_window_placement(const std::filesystem::path& file,
                                         const std::string& label, const WindowPlacement& p);

}  // namespace ostrel::desktop
