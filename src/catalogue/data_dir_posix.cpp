#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/system_error.h"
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

base::Result<void> create_data_dir(const std::filesystem::path& dir) {
  // The missing folders, innermost first.
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (std::filesystem::path p = dir; !p.empty() && !std::filesystem::is_directory(p, ec);
       p = p.parent_path()) {
    missing.push_back(p);
    if (p.parent_path() == p)
      break;
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    if (::mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST)
      return base::fail(base::ErrorCode::io, base::system_error_text(errno));
  }
  if (!dir.empty() && !std::filesystem::is_directory(dir, ec))
    return base::fail(base::ErrorCode::io, base::system_error_text(ENOTDIR));
  return {};
}

}  // namespace ostrel::catalogue
