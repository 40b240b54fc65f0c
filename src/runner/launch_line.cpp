// The rules both launch flavours share: joining lines, splitting the program off, expanding
// paths, reading environment lines.
#include "runner/launch_line.h"

#include "base/unicode.h"
#include "base/utf8.h"
#include "runner/launch_line_detail.h"
#include "runner/text_util.h"

namespace ostrel::runner {

namespace {

// The lines of a text split at "\n"; a "\r" before the "\n" goes with the break.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    f(line);
    if (nl == std::string_view::npos)
      break;
    start = nl + 1;
  }
}

bool is_continuation(char c) {
  return c == '^' || c == '`' || c == '\\';
}

}  // namespace

base::Result<LaunchSpec> build_launch(const catalogue::CommandDef& def, bool terminal,
                                      LaunchEnvironment& env) {
  // A file written by hand can hold what a save refuses.
  if (auto ok = catalogue::check_no_nul(def); !ok)
    return std::unexpected(ok.error());
  if constexpr (kNativeFlavour == LaunchFlavour::windows)
    return build_windows_launch(def, terminal, env);
  else
    return build_posix_launch(def, terminal, env);
}

std::string join_command_lines(std::string_view command) {
  std::string joined;
  bool previous_continued = false;
  for_each_line(command, [&](std::string_view raw) {
    std::string_view line = base::trim(raw);
    if (line.empty())
      return;
    bool continued = is_continuation(line.back());
    if (continued)
      line = base::trim_end(line.substr(0, line.size() - 1));
    if (!joined.empty())
      joined += previous_continued ? " " : " && ";
    joined += line;
    previous_continued = continued;
  });
  return joined;
}

std::pair<std::string, std::string> split_program(std::string_view text) {
  std::string_view t = base::trim(text);
  if (!t.empty() && t.front() == '"') {
    std::size_t close = t.find('"', 1);
    if (close == std::string_view::npos)
      return {std::string(t.substr(1)), {}};
    return {std::string(t.substr(1, close - 1)),
            std::string(base::trim_start(t.substr(close + 1)))};
  }
  std::size_t pos = 0;
  while (pos < t.size()) {
    std::size_t next = pos;
    if (base::is_white_space(base::next_code_point(t, next)))
      return {std::string(t.substr(0, pos)), std::string(base::trim_start(t.substr(next)))};
    pos = next;
  }
  return {std::string(t), {}};
}

std::string expand_path(std::string_view text, LaunchEnvironment& env, LaunchFlavour flavour) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = text.find('%', i);
    if (open == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, open - i);
    std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) {
      out += text.substr(open);
      break;
    }
    std::string name(text.substr(open + 1, close - open - 1));
    std::optional<std::string> value;
    if (!name.empty())
      value = env.env_var(name);
    if (value)
      out += *value;
    else
      out += text.substr(open, close - open + 1);
    i = close + 1;
  }
  if (out == "~" || out.starts_with("~\\") || out.starts_with("~/")) {
    if (std::optional<std::string> profile = detail::profile_dir(env, flavour))
      out.replace(0, 1, *profile);
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> parse_env_line(std::string_view line,
                                                                  LaunchEnvironment& env,
                                                                  LaunchFlavour flavour) {
  std::string_view t = base::trim(line);
  if (t.empty() || t.front() == '#')
    return std::nullopt;
  std::size_t eq = t.find('=');
  if (eq == std::string_view::npos)
    return std::nullopt;
  std::string_view name = base::trim(t.substr(0, eq));
  std::string_view value = base::trim(t.substr(eq + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  if (name.empty())
    return std::nullopt;
  return std::pair{std::string(name), expand_path(value, env, flavour)};
}

std::string encode_powershell_script(std::string_view script) {
  std::string full = "[Console]::OutputEncoding=[Text.Encoding]::UTF8\n";
  full += script;
  return text::base64(text::to_utf16le(full));
}

namespace detail {

std::optional<std::string> profile_dir(LaunchEnvironment& env, LaunchFlavour flavour) {
  std::optional<std::string> profile = env.env_var("USERPROFILE");
  if (!profile && flavour == LaunchFlavour::posix)
    profile = env.env_var("HOME");
  return profile;
}

ShellKind shell_kind(std::string_view shell) {
  if (shell == "powershell")
    return ShellKind::windows_powershell;
  if (shell == "pwsh")
    return ShellKind::pwsh;
  if (shell == "direct")
    return ShellKind::direct;
  return ShellKind::cmd;
}

base::Result<std::string> command_text(const catalogue::CommandDef& def, ShellKind kind) {
  std::string text = kind == ShellKind::windows_powershell || kind == ShellKind::pwsh
                         ? std::string(base::trim(def.command))
                         : join_command_lines(def.command);
  if (text.empty())
    return base::fail(base::ErrorCode::invalid_argument, "the command is empty");
  return text;
}

std::vector<LaunchArg> powershell_args(const std::string& text, bool terminal) {
  return {{"-NoLogo"},
          {"-NoProfile"},
          {"-ExecutionPolicy"},
          {"Bypass"},
          {terminal ? "-NoExit" : "-NonInteractive"},
          {"-EncodedCommand"},
          {encode_powershell_script(text)}};
}

base::Result<void> finish_launch(const catalogue::CommandDef& def, LaunchEnvironment& env,
                                 LaunchFlavour flavour, LaunchSpec& spec) {
  std::string_view cwd = base::trim(def.cwd);
  if (!cwd.empty())
    spec.cwd = expand_path(cwd, env, flavour);
  else
    spec.cwd = profile_dir(env, flavour).value_or(".");
  if (!env.is_directory(spec.cwd))
    return base::fail(base::ErrorCode::not_found, "folder not found: " + spec.cwd);

  spec.env.emplace_back("PYTHONUNBUFFERED", "1");
  for_each_line(def.env, [&](std::string_view line) {
    if (auto pair = parse_env_line(line, env, flavour))
      spec.env.push_back(std::move(*pair));
  });
  return {};
}

}  // namespace detail

}  // namespace ostrel::runner
