// The app under a window manager (openbox): resizing from the window's edges, and a window that
// stays reachable when no tray shows the icon.
#include "app_harness.h"

namespace ostrel::desktop::testing {
namespace {

constexpr int kIconic = 3;
constexpr int kNormal = 1;

class WindowManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(screen_.ok()) << "no X display: run under headless.sh"; }

  bool shown(const AppProcess& app) {
    return screen_.viewable(app.pid()) && screen_.wm_state(app.pid()) == kNormal;
  }
  bool minimized(const AppProcess& app) { return screen_.wm_state(app.pid()) == kIconic; }

  TempUser user_;
  XScreen screen_;
  WindowManager wm_{screen_};
  FakeWatcher watcher_;
};

TEST_F(WindowManagerTest, DraggingAnEdgeResizesAndTheSizeIsRemembered) {
  watcher_.appear();
  user_.write_catalogue({});
  {
    AppProcess app(user_, {});
    ASSERT_TRUE(wait_for([&] { return shown(app); }));
    // The page needs a moment before it takes the pointer.
    std::this_thread::sleep_for(1500ms);
    auto g = screen_.geometry(app.pid());
    ASSERT_TRUE(g.has_value());
    ASSERT_EQ(g->width, 440);
    // The bottom-right corner, two pixels in, dragged 100 px right and 60 px down.
    int x = g->x + g->width - 2, y = g->y + g->height - 2;
    screen_.drag(x, y, x + 100, y + 60);
    ASSERT_TRUE(wait_for([&] {
      auto now = screen_.geometry(app.pid());
      return now && now->width == 540 && now->height == 680;
    })) << "now "
        << screen_.geometry(app.pid())->width << "x" << screen_.geometry(app.pid())->height;
    // Only within the border: a drag from inside the page leaves the size alone.
    screen_.drag(g->x + 200, g->y + g->height - 40, g->x + 260, g->y + g->height + 20);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(screen_.geometry(app.pid())->width, 540);
    watcher_.click("Quit");
    ASSERT_EQ(app.wait_exit(), 0);
  }
  std::string state = read_text(user_.window_state());
  EXPECT_NE(state.find("\"width\": 540"), std::string::npos) << state;
  EXPECT_NE(state.find("\"height\": 680"), std::string::npos) << state;
}

TEST_F(WindowManagerTest, WithoutATrayTheWindowMinimizesInsteadOfHiding) {
  user_.write_catalogue({{"a", "server", user_.sleeper("server"), true}});
  AppProcess app(user_, {"--autostart"}, {}, /*capture=*/true);
  // Nothing would show a tray icon: the window waits in the taskbar instead.
  ASSERT_TRUE(wait_for([&] { return minimized(app); }));
  EXPECT_NE(app.err().find("no tray shows the icon"), std::string::npos) << app.err();
  ASSERT_TRUE(wait_for([&] { return user_.pid_of("server").has_value(); }));

  // A launcher brings it up; a close minimizes it again; a second start brings it up too.
  call_application("Activate");
  ASSERT_TRUE(wait_for([&] { return shown(app); }));
  screen_.request_close(app.pid());
  ASSERT_TRUE(wait_for([&] { return minimized(app); }));
  {
    AppProcess second(user_, {"--autostart"});
    EXPECT_EQ(second.wait_exit(), 0);
  }
  ASSERT_TRUE(wait_for([&] { return shown(app); }));

  // Once a tray appears, closing hides to it as usual.
  watcher_.appear();
  ASSERT_TRUE(wait_for([&] { return watcher_.registrations() == 1; }));
  ASSERT_TRUE(
      wait_for([&] { return app.err().find("closing the window hides it") != std::string::npos; }));
  screen_.request_close(app.pid());
  ASSERT_TRUE(wait_for([&] { return !screen_.viewable(app.pid()) && !minimized(app); }));
  EXPECT_TRUE(app.running());
  EXPECT_TRUE(process_alive(*user_.pid_of("server")));

  // And when it goes away again, the hidden window comes back, minimized.
  watcher_.vanish();
  EXPECT_TRUE(wait_for([&] { return minimized(app); }));
}

}  // namespace
}  // namespace ostrel::desktop::testing
