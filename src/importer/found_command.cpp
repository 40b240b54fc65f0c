/*
 * Merges the results of several scans and serializes them as compact JSON whose keys keep the
 * order written here.
 */
#include "importer/found_command.h"

#include <nlohmann/json.hpp>

namespace ostrel::importer {

// Taking the argument by value lets its strings be moved out; added entries go after the existing
// ones.
void ScanResult::add(ScanResult other) {
  for (FoundCommand& c : other.commands)
    commands.push_back(std::move(c));
  for (std::string& p : other.problems)
    problems.push_back(std::move(p));
}

std::string scan_result_json(const ScanResult& result) {
  nlohmann::ordered_json commands = nlohmann::ordered_json::array();
  for (const FoundCommand& c : result.commands) {
    commands.push_back({{"name", c.name},
                        {"command", c.command},
                        {"cwd", c.cwd},
                        {"group", c.group},
                        {"source", c.source},
                        {"autoRestart", c.keep_alive},
                        {"restartOnResume", c.restart_on_resume}});
  }
  nlohmann::ordered_json out{{"commands", std::move(commands)}, {"problems", result.problems}};
  // With the replace handler, invalid UTF-8, say in a folder name, becomes U+FFFD; the default
  // handler would throw.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace ostrel::importer
