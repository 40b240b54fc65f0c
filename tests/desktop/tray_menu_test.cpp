/*
 * Checks the tray menu and tooltip built from a list of command rows, each an id, a label and a
 * state word. render flattens the built items into strings, so one comparison covers order, ids,
 * labels, ticks and the enabled flag. The later tests read single items by position instead, which
 * relies on the layout for one row: command, separator, show, stop-all, separator, quit.
 */
#include "desktop/tray_menu.h"

#include <gtest/gtest.h>

namespace ostrel::desktop {
namespace {

// One line per item: "[x] label" for checks, "label (off)" when disabled, "---" separators.
std::vector<std::string> render(const std::vector<TrayItem>& items) {
  std::vector<std::string> out;
  for (const TrayItem& i : items) {
    if (i.kind == TrayItem::Kind::separator) {
      out.push_back("---");
      continue;
    }
    std::string line;
    if (i.kind == TrayItem::Kind::check)
      line = i.checked ? "[x] " : "[ ] ";
    // Printing the id beside the label also pins the "cmd:" prefix: the row {"a", "api",
    // "running"} comes out as "[x] cmd:a=api".
    line += i.id + "=" + i.label;
    if (!i.enabled)
      line += " (off)";
    out.push_back(line);
  }
  return out;
}

TEST(TrayMenu, EmptyCatalogue) {
  // Without rows the separator that follows the commands is gone too, so the menu starts with
  // show.
  EXPECT_EQ(render(build_tray_menu({})),
            (std::vector<std::string>{"show=Show ostrel", "stop-all=Stop all (off)", "---",
                                      "quit=Quit"}));
  EXPECT_EQ(tray_tooltip({}), "ostrel");
}

// Five of the nine states are ticked: running, restarting, stopping and waiting among them, with
// running used twice. Exited, stopped and idle rows show the bare label, while failed adds a
// suffix though it is unticked.
TEST(TrayMenu, LabelsTicksAndStopAllFollowTheStates) {
  std::vector<TrayRow> rows = {
      {"a", "api", "running"},     {"b", "db", "running"}, {"c", "web", "restarting"},
      {"d", "tunnel", "stopping"}, {"e", "job", "failed"}, {"f", "old", "exited"},
      {"g", "off", "stopped"},     {"h", "new", "idle"},   {"i", "ui", "waiting"},
  };
  EXPECT_EQ(render(build_tray_menu(rows)), (std::vector<std::string>{
                                               "[x] cmd:a=api",
                                               "[x] cmd:b=db",
                                               "[x] cmd:c=web   \u21BB restarting",
                                               "[x] cmd:d=tunnel   stopping\u2026",
                                               "[ ] cmd:e=job   \u2715 failed",
                                               "[ ] cmd:f=old",
                                               "[ ] cmd:g=off",
                                               "[ ] cmd:h=new",
                                               "[x] cmd:i=ui   \u2026 waiting",
                                               "---",
                                               "show=Show ostrel",
                                               "stop-all=Stop all",
                                               "---",
                                               "quit=Quit",
                                           }));
  // Only exactly running rows count; stopping, restarting and waiting do not.
  EXPECT_EQ(tray_tooltip(rows), "ostrel \u00B7 2 running");
}

TEST(TrayMenu, OneRestartingOrWaitingCommandEnablesStopAllButCountsNothing) {
  for (const char* state : {"restarting", "waiting"}) {
    SCOPED_TRACE(state);
    std::vector<TrayRow> rows = {{"a", "api", state}};
    auto items = build_tray_menu(rows);
    // Guards the indexing below; a failure here leaves the whole test, so the next state is not
    // tried.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[3].id, "stop-all");
    EXPECT_TRUE(items[3].enabled);
    // With no running row the count is left out altogether, not shown as zero.
    EXPECT_EQ(tray_tooltip(rows), "ostrel");
  }
}

TEST(TrayMenu, InactiveRowsLeaveStopAllDisabled) {
  for (const char* state : {"idle", "stopped", "exited", "failed"}) {
    SCOPED_TRACE(state);
    auto items = build_tray_menu({{"a", "api", state}});
    // Index 3 is stop-all and index 0 the command itself, as in the six-item layout for one row.
    EXPECT_FALSE(items[3].enabled);
    EXPECT_FALSE(items[0].checked);
  }
}

}  // namespace
}  // namespace ostrel::desktop
