// A LaunchEnvironment from a table: environment variables and the folders that exist.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "runner/launch_line.h"

namespace ostrel::fakes {

class FakeLaunchEnvironment : public runner::LaunchEnvironment {
 public:
  std::map<std::string, std::string> vars;
  std::set<std::string> dirs;

  std::optional<std::string> env_var(const std::string& name) override {
    auto it = vars.find(name);
    if (it == vars.end())
      return std::nullopt;
    return it->second;
  }
  bool is_directory(const std::string& path) override { return dirs.contains(path); }
};

}  // namespace ostrel::fakes
