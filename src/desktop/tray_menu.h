// What the tray shows: one row per stored command, the menu built from the rows, and the
// tooltip. Pure functions; the tray (tray.h) turns the items into a D-Bus or GTK menu.
#pragma once

#include <string>
#include <vector>

namespace ostrel::desktop {

struct TrayRow {
  std::string id;
  std::string name;
  std::string state;  // the run state's name: "idle", "running", "stopping", ...
};

struct TrayItem {
  enum class Kind { item, check, separator };
  Kind kind = Kind::item;
  std::string id;  // "cmd:{id}", "show", "stop-all", "quit"; empty for separators
  std::string label;
  bool checked = false;
  bool enabled = true;
};

// Running, stopping, restarting and waiting: a stop request makes sense.
bool is_active_state(const std::string& state);

std::vector<TrayItem> build_tray_menu(const std::vector<TrayRow>& rows);

// "ostrel", or "ostrel · {n} running" counting the rows that are exactly running.
std::string tray_tooltip(const std::vector<TrayRow>& rows);

}  // namespace ostrel::desktop
