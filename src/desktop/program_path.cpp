#include "desktop/program_path.h"

#include <glib.h>

#include <system_error>

namespace ostrel::desktop {

std::filesystem::path started_program_path(const char* appimage, const std::string& argv0) {
  if (appimage != nullptr && g_path_is_absolute(appimage))
    return appimage;
  // Absolute as it was when we started (relative to the folder we were started in).
  if (g_autofree char* found = g_find_program_in_path(argv0.c_str())) {
    g_autofree char* clean = g_canonicalize_filename(found, nullptr);
    return clean;
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(argv0) : exe;
}

}  // namespace ostrel::desktop
