#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "catalogue/data_dir.h"

namespace ostrel::catalogue {

base::Result<std::filesystem::path> user_data_root() {
  // The XDG base-directory rules: a relative or empty XDG_DATA_HOME is ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (!home || home[0] == '\0') {
    if (const passwd* entry = getpwuid(getuid()))
      home = entry->pw_dir;
  }
  if (!home || home[0] == '\0')
    return base::fail(base::ErrorCode::not_found, "Could not find the home folder");
  return std::filesystem::path(home) / ".local" / "share";
}

}  // namespace ostrel::catalogue
