// The tray of the real application, read and clicked through a fake StatusNotifierWatcher.
#include "app_harness.h"

namespace ostrel::desktop::testing {
namespace {

// Turns tray menus into plain lines of text, so a test can compare a whole menu with a list of
// strings. The fixture's start writes the catalogue, makes the watcher appear and launches the app
// hidden; it must run before anything else in a test. Clicks then go in through the watcher, and
// expect_menu and expect_tooltip poll until the tray shows the wanted state, because the app
// updates it in its own time.
std::vector<std::string> render(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> out;
  for (const MenuEntry& e : menu) {
    if (e.type == "separator") {
      out.push_back("---");
      continue;
    }
    std::string line;
    // Only checkmark items get a box, and state 1 alone ticks it. A running "worker" reads "[x]
    // worker", and a disabled "Stop all" without a box reads "Stop all (off)".
    if (e.toggle_type == "checkmark")
      line = e.toggle_state == 1 ? "[x] " : "[ ] ";
    line += e.label;
    if (!e.enabled)
      line += " (off)";
    out.push_back(line);
  }
  return out;
}

class TrayTest : public ::testing::Test {
 protected:
  void start(const std::vector<TempUser::Cmd>& cmds) {
    user_.write_catalogue(cmds);
    watcher_.appear();
    app_ = std::make_unique<AppProcess>(user_, std::vector<std::string>{"--hidden"});
    ASSERT_TRUE(wait_for([&] { return watcher_.registrations() == 1; }));
  }
  // Waits until the menu reads `want`; on a time-out the last menu read is compared.
  void expect_menu(const std::vector<std::string>& want) {
    std::vector<std::string> got;
    // The result is ignored on purpose: each poll stores what it read, and the comparison below
    // then prints the difference instead of a bare time-out.
    wait_for([&] { return (got = render(watcher_.menu())) == want; });
    EXPECT_EQ(got, want);
  }
  void expect_tooltip(const std::string& want) {
    std::string got;
    wait_for([&] { return (got = watcher_.tooltip()) == want; });
    EXPECT_EQ(got, want);
  }

  TempUser user_;
  XScreen screen_;
  FakeWatcher watcher_;
  // Empty until start has run. Declared last, it is destroyed first, so the app is gone before the
  // watcher, the screen and the user it works with.
  std::unique_ptr<AppProcess> app_;
};

TEST_F(TrayTest, RegistersWithTheWatcherAndAgainWhenItComesBack) {
  start({});
  // Searching backwards from position 0 can match only there, so this tests for a prefix.
  EXPECT_EQ(watcher_.service().rfind("org.kde.StatusNotifierItem-", 0), 0u);
  g_autoptr(GVariant) is_menu = watcher_.item_property("ItemIsMenu");
  ASSERT_NE(is_menu, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(is_menu));
  g_autoptr(GVariant) id = watcher_.item_property("Id");
  EXPECT_STREQ(g_variant_get_string(id, nullptr), "ostrel");
  g_autoptr(GVariant) pixmaps = watcher_.item_property("IconPixmap");
  EXPECT_GT(g_variant_n_children(pixmaps), 0u) << "the tray has no icon";
  g_autoptr(GVariant) menu = watcher_.item_property("Menu");
  EXPECT_STREQ(g_variant_get_string(menu, nullptr), "/MenuBar");

  watcher_.vanish();
  watcher_.appear();
  // The count is not reset when the watcher goes, so 2 is the first registration plus one for its
  // return.
  EXPECT_TRUE(wait_for([&] { return watcher_.registrations() == 2; }));
}

TEST_F(TrayTest, AnEmptyCatalogue) {
  start({});
  // Without commands the menu starts at "Show ostrel": the separator that follows the commands is
  // left out too.
  expect_menu({"Show ostrel", "Stop all (off)", "---", "Quit"});
  expect_tooltip("ostrel");
}

TEST_F(TrayTest, ClickingACommandStartsItAndClickingAgainStopsIt) {
  start({{"a", "api_server", user_.sleeper("api")}, {"b", "worker", user_.sleeper("worker")}});
  expect_menu(
      {"[ ] api_server", "[ ] worker", "---", "Show ostrel", "Stop all (off)", "---", "Quit"});

  // Taken once the menu has settled. It holds the whole entries, of which only the ids are
  // compared later.
  auto ids_before = watcher_.menu();

  watcher_.click("api_server");
  ASSERT_TRUE(wait_for([&] { return user_.pid_of("api").has_value(); }));
  pid_t api = *user_.pid_of("api");
  expect_menu({"[x] api_server", "[ ] worker", "---", "Show ostrel", "Stop all", "---", "Quit"});
  expect_tooltip("ostrel \u00B7 1 running");
  // Rebuilt whole, yet every item keeps its number: a host's older copy still clicks right.
  auto ids_after = watcher_.menu();
  // Must be fatal, because the loop below uses one index for both lists.
  ASSERT_EQ(ids_after.size(), ids_before.size());
  for (size_t i = 0; i < ids_after.size(); ++i)
    EXPECT_EQ(ids_after[i].id, ids_before[i].id);

  watcher_.click("worker");
  expect_tooltip("ostrel \u00B7 2 running");

  watcher_.click("api_server");
  EXPECT_TRUE(wait_for([&] { return !process_alive(api); }));
  expect_menu({"[ ] api_server", "[x] worker", "---", "Show ostrel", "Stop all", "---", "Quit"});
  expect_tooltip("ostrel \u00B7 1 running");

  watcher_.click("Stop all");
  expect_menu(
      {"[ ] api_server", "[ ] worker", "---", "Show ostrel", "Stop all (off)", "---", "Quit"});
  expect_tooltip("ostrel");
}

TEST_F(TrayTest, AFailedStartReadsFailedAndAnExitedRunItsBareName) {
  // The program named does not exist and is run in "direct" mode, so the start itself fails.
  start({{"a", "broken", "/nonexistent/program", false, "direct"},
         {"b", "quick", "echo done > '" + (user_.marks() / "quick").string() + "'"}});
  watcher_.click("broken");
  expect_menu({"[ ] broken   \u2715 failed", "[ ] quick", "---", "Show ostrel", "Stop all (off)",
               "---", "Quit"});
  // Clicking a failed command's item starts it again (and it fails again).
  watcher_.click("broken   \u2715 failed");
  expect_menu({"[ ] broken   \u2715 failed", "[ ] quick", "---", "Show ostrel", "Stop all (off)",
               "---", "Quit"});
  watcher_.click("quick");
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(user_.marks() / "quick"); }));
  // One command's run leaves the other's failure mark in place, and a failed command does not
  // count as running in the tooltip.
  expect_menu({"[ ] broken   \u2715 failed", "[ ] quick", "---", "Show ostrel", "Stop all (off)",
               "---", "Quit"});
  expect_tooltip("ostrel");
}

TEST_F(TrayTest, ActivateTogglesTheWindowAndShowOpensIt) {
  start({});
  ASSERT_FALSE(screen_.viewable(app_->pid()));
  watcher_.activate();
  ASSERT_TRUE(wait_for([&] { return screen_.viewable(app_->pid()); }));
  watcher_.activate();
  ASSERT_TRUE(wait_for([&] { return !screen_.viewable(app_->pid()); }));
  watcher_.click("Show ostrel");
  ASSERT_TRUE(wait_for([&] { return screen_.viewable(app_->pid()); }));
  // "Show" never hides.
  watcher_.click("Show ostrel");
  // Also proves the line above: had the second "Show" hidden the window, this toggle would show it
  // and the wait would time out.
  watcher_.activate();
  ASSERT_TRUE(wait_for([&] { return !screen_.viewable(app_->pid()); }));
}

}  // namespace
}  // namespace ostrel::desktop::testing
