/*
 * Resolves a program's real path, splits it into an install root and a /usr/bin name, and looks
 * that name up in dpkg's file lists; any failure on the way answers false.
 */
#include "updater/package_manager.h"

#include <fstream>
#include <string>
#include <system_error>

namespace ostrel::updater {

namespace fs = std::filesystem;

bool installed_by_dpkg(const fs::path& program) {
  std::error_code error;
  const fs::path real = fs::canonical(program, error);
  if (error)
    return false;
  const std::string path = real.string();
  const std::string owned = "/usr/bin/" + real.filename().string();
  if (!path.ends_with(owned))
    return false;
  // For /tmp/r/usr/bin/ostrel the root becomes /tmp/r/; for /usr/bin/ostrel the prefix is empty
  // and the root is "/".
  const fs::path root = path.substr(0, path.size() - owned.size()) + "/";
  for (const char* list : {"ostrel.list", "ostrel:amd64.list"}) {
    std::ifstream file(root / "var/lib/dpkg/info" / list);
    for (std::string line; std::getline(file, line);) {
      if (line == owned)
        return true;
    }
  }
  return false;
}

}  // namespace ostrel::updater
