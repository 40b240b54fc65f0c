// The POSIX flavour of the launch lines: the same text and checks, as an argv for execve.
#include "base/unicode.h"
#include "base/utf8.h"
#include "runner/launch_line.h"
#include "runner/launch_line_detail.h"

namespace ostrel::runner {

namespace {

// Runs the text in a child shell, then replaces itself with the user's interactive shell, so a
// terminal window stays open at a prompt when the command ends (the "/k" behaviour).
constexpr std::string_view kKeepOpenScript = "/bin/sh -c \"$1\"; exec \"${SHELL:-/bin/sh}\"";

}  // namespace

base::Result<LaunchSpec> build_posix_launch(const catalogue::CommandDef& def, bool terminal,
                                            LaunchEnvironment& env) {
  using detail::ShellKind;
  ShellKind kind = detail::shell_kind(def.shell);
  base::Result<std::string> text = detail::command_text(def, kind);
  if (!text)
    return std::unexpected(text.error());

  LaunchSpec spec;
  switch (kind) {
    case ShellKind::windows_powershell:
    case ShellKind::pwsh:
      spec.program = "pwsh";
      spec.args = detail::powershell_args(*text, terminal);
      break;
    case ShellKind::direct:
      if (!terminal) {
        std::vector<std::string> words = split_words(*text);
        spec.program = words.empty() ? std::string() : words.front();
        for (std::size_t i = 1; i < words.size(); ++i)
          spec.args.push_back({std::move(words[i])});
        break;
      }
      [[fallthrough]];
    case ShellKind::cmd:
      spec.program = "/bin/sh";
      if (terminal)
        spec.args = {{"-c"}, {std::string(kKeepOpenScript)}, {"sh"}, {*text}};
      else
        spec.args = {{"-c"}, {*text}};
      break;
  }
  if (auto done = detail::finish_launch(def, env, LaunchFlavour::posix, spec); !done)
    return std::unexpected(done.error());
  return spec;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t c = base::next_code_point(text, pos);
    if (quote != 0) {
      if (c == static_cast<char32_t>(quote))
        quote = 0;
      else
        word.append(text.substr(start, pos - start));
    } else if (c == '"' || c == '\'') {
      quote = static_cast<char>(c);
      in_word = true;
    } else if (base::is_white_space(c)) {
      if (in_word)
        words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word.append(text.substr(start, pos - start));
      in_word = true;
    }
  }
  if (in_word)
    words.push_back(std::move(word));
  return words;
}

}  // namespace ostrel::runner
