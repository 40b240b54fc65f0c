// Scanners of a project folder's own command lists, as pure functions of the files' text:
// the scripts of package.json (run with the package manager its lock file names), the entries
// of a Procfile and the services of a compose file.
//
//   ScanResult found = scan_folder("/home/ada/shop");   // reads the files, then the functions
//   below
//
// Thread safety: pure functions; scan_folder only reads files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "importer/found_command.h"

namespace ostrel::importer {

// "npm", "pnpm", "yarn" or "bun": the one whose lock file the folder has (npm when none).
std::string package_manager_for(const std::filesystem::path& folder);

// One command per script: "{manager} run {script}".
ScanResult scan_package_json(std::string_view text, const std::string& folder,
                             const std::string& manager);
// "name: command" lines; comments and blank lines skipped.
ScanResult scan_procfile(std::string_view text, const std::string& folder);
// One "docker compose up {service}" per service; `file` names the file in messages and sources.
ScanResult scan_compose(std::string_view text, const std::string& folder, const std::string& file);

// Every source the folder has, in this order: package.json, Procfile, compose.yaml,
// compose.yml, docker-compose.yaml, docker-compose.yml. Group: the folder's name.
ScanResult scan_folder(const std::filesystem::path& folder);

}  // namespace ostrel::importer
