/*
 * Turns the command rows into the tray's menu items and its tooltip, keeping nothing between
 * calls; is_active_state() decides both a row's tick and whether "Stop all" is enabled.
 */
#include "desktop/tray_menu.h"

#include <algorithm>

#include "desktop/identity.h"

namespace ostrel::desktop {

// The match is exact, so "failed", "idle" or an unknown name counts as inactive.
bool is_active_state(const std::string& state) {
  return state == "running" || state == "stopping" || state == "restarting" || state == "waiting";
}

namespace {

std::string label_for(const TrayRow& row) {
  if (row.state == "stopping")
    return row.name + "   stopping\u2026";
  if (row.state == "failed")
    return row.name + "   \u2715 failed";
  if (row.state == "restarting")
    return row.name + "   \u21BB restarting";
  if (row.state == "waiting")
    return row.name + "   \u2026 waiting";
  return row.name;
}

}  // namespace

std::vector<TrayItem> build_tray_menu(const std::vector<TrayRow>& rows) {
  using Kind = TrayItem::Kind;
  const TrayItem separator{Kind::separator, "", "", false, true};
  std::vector<TrayItem> items;
  for (const TrayRow& row : rows) {
    // The prefix keeps a command's id apart from the fixed entries: a command "quit" becomes
    // "cmd:quit".
    items.push_back(
        {Kind::check, "cmd:" + row.id, label_for(row), is_active_state(row.state), true});
  }
  // Without rows the menu would otherwise open with a separator.
  if (!rows.empty())
    items.push_back(separator);
  items.push_back({Kind::item, "show", std::string("Show ") + kProductName, false, true});
  bool any_active = std::any_of(rows.begin(), rows.end(),
                                [](const TrayRow& r) { return is_active_state(r.state); });
  items.push_back({Kind::item, "stop-all", "Stop all", false, any_active});
  items.push_back(separator);
  items.push_back({Kind::item, "quit", "Quit", false, true});
  return items;
}

std::string tray_tooltip(const std::vector<TrayRow>& rows) {
  // Narrower than the ticks: rows that are running, waiting and stopping give three ticks but "1
  // running".
  auto running = std::count_if(rows.begin(), rows.end(),
                               [](const TrayRow& r) { return r.state == "running"; });
  if (running == 0)
    return kProductName;
  return std::string(kProductName) + " \u00B7 " + std::to_string(running) + " running";
}

}  // namespace ostrel::desktop
