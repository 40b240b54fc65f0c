// The Windows flavour of the launch lines and the Windows command-line quoting rules.
#include "runner/launch_line.h"
#include "runner/launch_line_detail.h"

namespace ostrel::runner {

base::Result<LaunchSpec> build_windows_launch(const catalogue::CommandDef& def, bool terminal,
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
      spec.program = kind == ShellKind::pwsh ? "pwsh.exe" : "powershell.exe";
      spec.args = detail::powershell_args(*text, terminal);
      break;
    case ShellKind::direct:
      if (!terminal) {
        auto [program, rest] = split_program(*text);
        spec.program = std::move(program);
        if (!rest.empty())
          spec.args.push_back({std::move(rest), true});
        break;
      }
      [[fallthrough]];  // a terminal run of "direct" goes through the interpreter to stay open
    case ShellKind::cmd:
      spec.program = env.env_var("ComSpec").value_or("cmd.exe");
      // "/s" makes the interpreter strip exactly the outer pair of quotes, so quotes inside the
      // text reach it untouched.
      spec.args.push_back(
          {std::string("/d /s /") + (terminal ? "k" : "c") + " \"" + *text + "\"", true});
      break;
  }
  if (auto done = detail::finish_launch(def, env, LaunchFlavour::windows, spec); !done)
    return std::unexpected(done.error());
  return spec;
}

namespace {

void append_quoted(std::string& out, std::string_view arg) {
  bool needs = arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
  if (!needs) {
    out += arg;
    return;
  }
  // Backslashes are literal except before a quote: there each counts as half an escape.
  out += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
}

}  // namespace

std::string quote_windows_arg(std::string_view arg) {
  std::string out;
  append_quoted(out, arg);
  return out;
}

std::string windows_command_line(const LaunchSpec& spec) {
  std::string line;
  // The program is always quoted, so a path with spaces cannot be read as a shorter program. Its
  // name ends at the next quote, with no escapes, so a name holding a quote cannot be quoted.
  if (spec.program.find('"') == std::string::npos)
    line = '"' + spec.program + '"';
  else
    line = spec.program;
  for (const LaunchArg& arg : spec.args) {
    line += ' ';
    if (arg.raw)
      line += arg.text;
    else
      append_quoted(line, arg.text);
  }
  return line;
}

}  // namespace ostrel::runner
