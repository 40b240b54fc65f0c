// LaunchSpec: one concrete process launch built from a stored command.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ostrel::runner {

struct LaunchArg {
  std::string text;
  // A raw argument is appended to a Windows command line unchanged, after one space; a normal one
  // is quoted by the usual Windows rules. On POSIX every argument is one argv element either way.
  bool raw = false;

  friend bool operator==(const LaunchArg&, const LaunchArg&) = default;
};

struct LaunchSpec {
  std::string program;  // program name or path
  std::vector<LaunchArg> args;
  std::string cwd;  // an existing directory, checked by build_launch
  // Set on top of the inherited environment, in order; a later pair with the same name wins.
  std::vector<std::pair<std::string, std::string>> env;

  friend bool operator==(const LaunchSpec&, const LaunchSpec&) = default;
};

}  // namespace ostrel::runner
