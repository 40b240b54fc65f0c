#include "desktop/autostart.h"

#include <glib.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "base/system_error.h"
#include "desktop/identity.h"

namespace ostrel::desktop {

namespace fs = std::filesystem;

namespace {

std::string entry_name() {
  return std::string(kAppId) + ".desktop";
}

// Whether the key file at `path` exists and asks to be started. Hidden=true means deleted;
// X-GNOME-Autostart-enabled=false means switched off.
enum class Entry { absent, on, off };

Entry read_entry(const fs::path& path) {
  g_autoptr(GKeyFile) kf = g_key_file_new();
  if (!g_key_file_load_from_file(kf, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    return Entry::absent;
  }
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  if (g_key_file_get_boolean(kf, group, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr))
    return Entry::off;
  g_autoptr(GError) error = nullptr;
  gboolean enabled = g_key_file_get_boolean(kf, group, "X-GNOME-Autostart-enabled", &error);
  if (error == nullptr && !enabled)
    return Entry::off;
  return Entry::on;
}

// Read from the environment on every call (GLib caches its answers for the whole process).
std::vector<fs::path> system_config_dirs() {
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  std::string list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/etc/xdg";
  std::vector<fs::path> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos)
      end = list.size();
    if (end > start && list[start] == '/')
      out.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool system_entry_on() {
  for (const fs::path& dir : system_config_dirs()) {
    Entry e = read_entry(dir / "autostart" / entry_name());
    if (e != Entry::absent)
      return e == Entry::on;
  }
  return false;
}

base::Result<void> write_key_file(GKeyFile* kf, const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec)
    return base::fail(base::ErrorCode::io, base::system_error_text(ec.value()));
  g_autoptr(GError) error = nullptr;
  if (!g_key_file_save_to_file(kf, path.c_str(), &error)) {
    return base::fail(base::ErrorCode::io, error->message);
  }
  return {};
}

// One argument quoted for Exec: inside double quotes, `"`, `` ` ``, `$` and `\` take a backslash.
std::string quote_exec_arg(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

fs::path user_autostart_file() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (config_home != nullptr && config_home[0] == '/') {
    base = config_home;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home != nullptr && home[0] != '\0' ? home : g_get_home_dir()) / ".config";
  }
  return base / "autostart" / entry_name();
}

std::string desktop_exec_line(const std::string& executable, const std::string& args) {
  std::string line = quote_exec_arg(executable);
  // A literal percent sign is written twice: single ones are field codes.
  std::string escaped;
  for (char c : line) {
    escaped += c;
    if (c == '%')
      escaped += '%';
  }
  return escaped + " " + args;
}

bool autostart_enabled() {
  Entry user = read_entry(user_autostart_file());
  if (user != Entry::absent)
    return user == Entry::on;
  return system_entry_on();
}

base::Result<void> enable_autostart(const fs::path& executable) {
  g_autoptr(GKeyFile) kf = g_key_file_new();
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(kf, group, G_KEY_FILE_DESKTOP_KEY_TYPE, "Application");
  g_key_file_set_string(kf, group, G_KEY_FILE_DESKTOP_KEY_NAME, kProductName);
  g_key_file_set_string(kf, group, G_KEY_FILE_DESKTOP_KEY_COMMENT, kTagline);
  // g_key_file_set_string adds the key file's own escaping on top of the Exec quoting.
  g_key_file_set_string(kf, group, G_KEY_FILE_DESKTOP_KEY_EXEC,
                        desktop_exec_line(executable.string(), "--autostart").c_str());
  g_key_file_set_string(kf, group, G_KEY_FILE_DESKTOP_KEY_ICON, kAppId);
  g_key_file_set_boolean(kf, group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  g_key_file_set_boolean(kf, group, "X-GNOME-Autostart-enabled", TRUE);
  return write_key_file(kf, user_autostart_file());
}

base::Result<void> disable_autostart() {
  fs::path path = user_autostart_file();
  std::error_code ec;
  fs::remove(path, ec);
  if (ec)
    return base::fail(base::ErrorCode::io, base::system_error_text(ec.value()));
  if (!system_entry_on())
    return {};
  g_autoptr(GKeyFile) kf = g_key_file_new();
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  g_key_file_set_string(kf, group, G_KEY_FILE_DESKTOP_KEY_TYPE, "Application");
  g_key_file_set_string(kf, group, G_KEY_FILE_DESKTOP_KEY_NAME, kProductName);
  g_key_file_set_boolean(kf, group, G_KEY_FILE_DESKTOP_KEY_HIDDEN, TRUE);
  return write_key_file(kf, path);
}

}  // namespace ostrel::desktop
