#include "posixproc/terminal.h"

#include <string_view>

namespace ostrel::posixproc {

namespace {

struct Known {
  std::string_view name;
  std::vector<std::string> before_command;
  bool shared_server = false;  // runs commands in a server process outside our job
};

const std::vector<Known>& known_emulators() {
  static const std::vector<Known> kKnown = {
      {"xterm", {"-e"}},
      {"uxterm", {"-e"}},
      {"konsole", {"--nofork", "-e"}},
      {"xfce4-terminal", {"--disable-server", "-x"}},
      {"mate-terminal", {"--disable-factory", "-x"}},
      {"alacritty", {"-e"}},
      {"kitty", {}},
      {"foot", {}},
      {"wezterm", {"start", "--always-new-process", "--"}},
      {"urxvt", {"-e"}},
      {"rxvt-unicode", {"-e"}},
      {"st", {"-e"}},
      {"terminator", {"--no-dbus", "-x"}},
      {"gnome-terminal", {}, true},
      {"gnome-terminal.wrapper", {}, true},
      {"tilix", {}, true},
  };
  return kKnown;
}

std::string base_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const Known* lookup(const std::string& name) {
  for (const Known& k : known_emulators())
    if (k.name == name)
      return &k;
  return nullptr;
}

// The emulator at `path`, named `name` (its link target's name when it is a link).
std::optional<TerminalEmulator> emulator_for(const std::string& path, const std::string& name) {
  const Known* known = lookup(name);
  if (known == nullptr)
    return TerminalEmulator{path, {"-e"}};  // the common convention
  if (known->shared_server)
    return std::nullopt;
  return TerminalEmulator{path, known->before_command};
}

}  // namespace

std::optional<TerminalEmulator> find_terminal(const std::optional<std::string>& terminal_var,
                                              const ProgramFinder& find,
                                              const LinkResolver& resolve) {
  std::vector<std::string> candidates;
  if (terminal_var && !terminal_var->empty())
    candidates.push_back(*terminal_var);
  candidates.emplace_back("x-terminal-emulator");
  for (const Known& k : known_emulators())
    if (!k.shared_server)
      candidates.emplace_back(k.name);
  for (const std::string& candidate : candidates) {
    std::optional<std::string> path = find(candidate);
    if (!path)
      continue;
    if (auto emulator = emulator_for(*path, base_name(resolve(*path))))
      return emulator;
  }
  return std::nullopt;
}

std::vector<std::string> terminal_argv(const TerminalEmulator& emulator,
                                       const std::vector<std::string>& command) {
  std::vector<std::string> argv{emulator.program};
  argv.insert(argv.end(), emulator.before_command.begin(), emulator.before_command.end());
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

}  // namespace ostrel::posixproc
