/*
 * Registers two scans that keep no state between calls. Each checks its starting point first, so a
 * bad one gives a clear message, then returns the scan's result as JSON.
 */
#include <cstdlib>
#include <filesystem>

#include "bridge/handlers_import.h"
#include "importer/project_scan.h"
#include "importer/ssh_config_scan.h"

namespace ostrel::bridge {

void register_import_commands(CommandTable& table) {
  table.add("scan_folder", [](const Args& args) -> base::Result<std::string> {
    base::Result<std::string> path = args.string("path");
    if (!path)
      return std::unexpected(path.error());
    std::error_code ec;
    // With an error code the check doesn't throw: a missing path, a plain file and an unreadable
    // parent folder all count as not found.
    if (!std::filesystem::is_directory(*path, ec))
      return base::fail(base::ErrorCode::not_found, "folder not found: " + *path);
    return importer::scan_result_json(importer::scan_folder(*path));
  });
  table.add("scan_ssh_config", [](const Args&) -> base::Result<std::string> {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
      return base::fail(base::ErrorCode::not_found, "no home folder (HOME is not set)");
    return importer::scan_result_json(importer::scan_ssh_config(home));
  });
}

}  // namespace ostrel::bridge
