// Terminal emulators for the terminal run modes: which one to start and with which arguments,
// so that the command stays a child of the emulator's own process (and so inside the run's job)
// rather than of a terminal server started elsewhere.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::posixproc {

struct TerminalEmulator {
  std::string program;                      // as found
  std::vector<std::string> before_command;  // the arguments between the program and the command
};

// Finds a program by name (on PATH) and gives its full path, or none.
using ProgramFinder = std::function<std::optional<std::string>(const std::string& name)>;
// Resolves links, to learn which emulator x-terminal-emulator names.
using LinkResolver = std::function<std::string(const std::string& path)>;

// $TERMINAL, then x-terminal-emulator, then the common emulators, in that order. Emulators that
// run commands in a shared server process (and would take them out of the job) are passed over.
std::optional<TerminalEmulator> find_terminal(const std::optional<std::string>& terminal_var,
                                              const ProgramFinder& find,
                                              const LinkResolver& resolve);

// The emulator's argv that runs `command` in a new window.
std::vector<std::string> terminal_argv(const TerminalEmulator& emulator,
                                       const std::vector<std::string>& command);

inline constexpr const char* kNoTerminalMessage =
    "no terminal emulator found (set TERMINAL, or install xterm)";

}  // namespace ostrel::posixproc
