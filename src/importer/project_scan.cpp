/*
 * Turns a folder's package.json, Procfile and compose files into proposed commands. scan_folder
 * reads each file that exists and hands its text to the matching scanner, then appends that
 * scanner's result to one combined result. Broken input becomes a message in `problems`, so a
 * fault in one file does not hide what the others hold. The scanners differ in what survives an
 * error: package.json gives all or nothing, while the other two keep the entries read so far.
 */
#include "importer/project_scan.h"

#include <yaml-cpp/yaml.h>

#include <array>
#include <utility>

#include "base/json_reader.h"
#include "base/utf8.h"
#include "importer/file_text.h"

namespace ostrel::importer {
namespace {

namespace fs = std::filesystem;

FoundCommand found(std::string name, std::string command, const std::string& folder,
                   std::string source) {
  FoundCommand c;
  c.name = std::move(name);
  c.command = std::move(command);
  c.cwd = folder;
  // The group is the last path component: "/home/ada/shop" gives "shop". A path ending in a slash
  // would give an empty group.
  c.group = fs::path(folder).filename().string();
  c.source = std::move(source);
  return c;
}

// Stripping '\r' as well lets files with CRLF line ends parse like the others.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos)
    return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

}  // namespace

std::string package_manager_for(const fs::path& folder) {
  // The order decides when several lock files exist, since the first match wins: pnpm-lock.yaml
  // beside package-lock.json gives pnpm.
  constexpr std::array<std::pair<const char*, const char*>, 5> kLocks = {{
      {"pnpm-lock.yaml", "pnpm"},
      {"yarn.lock", "yarn"},
      {"bun.lockb", "bun"},
      {"bun.lock", "bun"},
      {"package-lock.json", "npm"},
  }};
  // With an error code, a lookup that fails counts as "not there" instead of throwing.
  std::error_code ec;
  for (const auto& [file, manager] : kLocks) {
    if (fs::exists(folder / file, ec))
      return manager;
  }
  return "npm";
}

ScanResult scan_package_json(std::string_view text, const std::string& folder,
                             const std::string& manager) {
  ScanResult result;
  if (!base::is_valid_utf8(text)) {
    result.problems.push_back("package.json: the file is not UTF-8 text");
    return result;
  }
  static constexpr std::string_view kFields[] = {"scripts"};
  base::JsonReader reader(text, base::JsonPlace::line_column);
  // Collected apart from the result, so that an error after some good scripts reports the problem
  // alone and no partial list.
  std::vector<FoundCommand> commands;
  auto read = reader.read_struct("a package.json object", kFields, [&](std::size_t) {
    return reader.read_object("a map of scripts", [&](std::string key) -> base::Result<void> {
      // The script's text is read to check that it is a string, then dropped. The command goes by
      // name: key "dev" with manager "pnpm" gives "pnpm run dev".
      auto script = reader.read_string();
      if (!script)
        return std::unexpected(script.error());
      commands.push_back(found(key, manager + " run " + key, folder, "package.json"));
      return {};
    });
  });
  if (read)
    read = reader.finish();
  if (!read) {
    result.problems.push_back("package.json: " + read.error().message);
    return result;
  }
  result.commands = std::move(commands);
  return result;
}

ScanResult scan_procfile(std::string_view text, const std::string& folder) {
  ScanResult result;
  std::size_t line_number = 0;
  std::size_t at = 0;
  // After the last line `at` is past the size, which ends the loop. Text ending in a newline gets
  // one more pass with an empty line, which is skipped.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos)
      end = text.size();
    const std::string_view line = trim(text.substr(at, end - at));
    ++line_number;
    at = end + 1;
    if (line.empty() || line.front() == '#')
      continue;
    // Only the first colon splits: "web: serve :8080" gives the name "web" and the command "serve
    // :8080".
    const std::size_t colon = line.find(':');
    const std::string_view name =
        colon == std::string_view::npos ? "" : trim(line.substr(0, colon));
    const std::string_view command =
        colon == std::string_view::npos ? "" : trim(line.substr(colon + 1));
    // A line without a colon left both parts empty, so this test catches it too. Scanning goes on
    // with the next line.
    if (name.empty() || command.empty()) {
      result.problems.push_back("Procfile: expected `name: command` at line " +
                                std::to_string(line_number));
      continue;
    }
    result.commands.push_back(found(std::string(name), std::string(command), folder, "Procfile"));
  }
  return result;
}

ScanResult scan_compose(std::string_view text, const std::string& folder, const std::string& file) {
  ScanResult result;
  try {
    const YAML::Node root = YAML::Load(std::string(text));
    const YAML::Node services = root.IsMap() ? root["services"] : YAML::Node();
    // An empty document, a root that is not a map and a missing or mistyped `services` all end in
    // this one message.
    if (!services || !services.IsMap()) {
      result.problems.push_back(file + ": no `services` map");
      return result;
    }
    for (const auto& entry : services) {
      // A key that is not a scalar throws here; the catch below reports it, and the services
      // already added stay in the result.
      const std::string service = entry.first.as<std::string>();
      result.commands.push_back(found(service, "docker compose up " + service, folder, file));
    }
  } catch (const YAML::Exception& e) {
    // The library counts lines from 0.
    result.problems.push_back(file + ": " + e.msg + " at line " + std::to_string(e.mark.line + 1));
  }
  return result;
}

ScanResult scan_folder(const fs::path& folder) {
  ScanResult result;
  const std::string dir = folder.string();
  if (auto text = read_file_text(folder / "package.json"))
    result.add(scan_package_json(*text, dir, package_manager_for(folder)));
  if (auto text = read_file_text(folder / "Procfile"))
    result.add(scan_procfile(*text, dir));
  // All four names are tried, so a folder with two of these files lists the services of both.
  for (const char* file :
       {"compose.yaml", "compose.yml", "docker-compose.yaml", "docker-compose.yml"}) {
    if (auto text = read_file_text(folder / file))
      result.add(scan_compose(*text, dir, file));
  }
  return result;
}

}  // namespace ostrel::importer
