// The real application under Xvfb and a private session bus (see headless.sh).
#include "app_harness.h"
#include "base/build_info.h"

namespace ostrel::desktop::testing {
namespace {

// Runs the built application as a child process and watches it from outside: its window through
// the X connection, its tray through the fake watcher, its commands through the pid files they
// leave under the user's marks directory. A test writes a catalogue first, then starts AppProcess,
// polls with wait_for until an effect appears, and only then asserts what must not have happened.
// Tests that rely on the tray make the watcher appear before the start. The fixture's members
// outlive the processes, which are locals of the test bodies.
class AppTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no process is started without a
  // display.
  void SetUp() override { ASSERT_TRUE(screen_.ok()) << "no X display: run under headless.sh"; }

  // Waits for the tray (the last step before the window may show) through the fake watcher.
  void wait_for_tray(int registrations = 1) {
    // The count adds up over a test, hence "at least". On a time-out the assertion leaves only
    // this helper, and the calling test goes on to its next line.
    ASSERT_TRUE(wait_for([&] { return watcher_.registrations() >= registrations; }))
        << "the tray never registered";
  }

  TempUser user_;
  XScreen screen_;
  FakeWatcher watcher_;
};

TEST_F(AppTest, FirstStartShowsTheWindowCentredAt440x620) {
  user_.write_catalogue({});
  AppProcess app(user_, {});
  ASSERT_TRUE(wait_for([&] { return screen_.viewable(app.pid()); }));
  auto g = screen_.geometry(app.pid());
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->width, 440);
  EXPECT_EQ(g->height, 620);
  // The margins are halved in whole pixels: on a screen 1280 wide, x is (1280 - 440) / 2 = 420.
  EXPECT_EQ(g->x, (screen_.width() - 440) / 2);
  EXPECT_EQ(g->y, (screen_.height() - 620) / 2);
}

TEST_F(AppTest, HiddenStartsRunStartupCommandsWithoutShowingTheWindow) {
  watcher_.appear();
  for (const char* flag : {"--autostart", "--hidden"}) {
    SCOPED_TRACE(flag);
    // Each flag gets a user of its own, so pid files left by the first round cannot satisfy the
    // waits of the second.
    TempUser user;
    user.write_catalogue({{"a", "first", user.sleeper("first"), true},
                          {"b", "second", user.sleeper("second"), true},
                          {"c", "manual", user.sleeper("manual"), false}});
    // The watcher is shared by both rounds and its count goes on rising. If the first round ends
    // at 1, the second has to wait for 2.
    int before = watcher_.registrations();
    AppProcess app(user, {flag});
    ASSERT_TRUE(wait_for([&] { return user.pid_of("first") && user.pid_of("second"); }));
    ASSERT_TRUE(wait_for([&] { return watcher_.registrations() > before; }));
    // Checked only after the registration, since before it a window might merely not have come up
    // yet.
    EXPECT_FALSE(screen_.viewable(app.pid()));
    EXPECT_FALSE(user.pid_of("manual").has_value());
    // A left click on the icon brings the window up, centred.
    watcher_.activate();
    ASSERT_TRUE(wait_for([&] { return screen_.viewable(app.pid()); }));
    auto g = screen_.geometry(app.pid());
    EXPECT_EQ(g->x, (screen_.width() - 440) / 2);
  }
}

TEST_F(AppTest, HelpVersionAndUnknownOptionsAnswerWithoutStarting) {
  struct Case {
    std::vector<std::string> args;
    int status;
    // Prefixes of the two streams, not their whole text, so the help may grow without changing the
    // table.
    std::string out_starts, err_starts;
  };
  const Case cases[] = {
      {{"--version"}, 0, std::string("ostrel ") + base::build::kVersion + "\n", ""},
      {{"--help"}, 0, "Usage: ostrel [OPTION]\n", ""},
      {{"--hidden", "--help"}, 0, "Usage: ostrel [OPTION]\n", ""},
      // Only the exact switches count: the rest is a usage error, with the help on stderr.
      {{"--Autostart"}, 2, "", "ostrel: unknown option --Autostart\nUsage: ostrel [OPTION]\n"},
      {{"--hidden=1"}, 2, "", "ostrel: unknown option --hidden=1\nUsage: ostrel [OPTION]\n"},
      {{"-hidden"}, 2, "", "ostrel: unknown option -hidden\nUsage: ostrel [OPTION]\n"},
  };
  // A startup command is listed on purpose: had any of these calls started the app, the command's
  // pid file could give it away.
  user_.write_catalogue({{"a", "first", user_.sleeper("first"), true}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    AppProcess app(user_, c.args, {}, /*capture=*/true);
    EXPECT_EQ(app.wait_exit(std::chrono::seconds(10)), c.status);
    EXPECT_TRUE(app.out().starts_with(c.out_starts)) << app.out();
    EXPECT_TRUE(app.err().starts_with(c.err_starts)) << app.err();
    // For the help cases the switch must also stand at the start of its own line, indented by two
    // spaces.
    if (c.out_starts.starts_with("Usage")) {
      EXPECT_NE(app.out().find("\n  --autostart "), std::string::npos);
    }
    EXPECT_FALSE(user_.pid_of("first").has_value()) << "the app started";
  }
}

TEST_F(AppTest, ASecondStartEndsAtOnceAndBringsUpTheFirst) {
  watcher_.appear();
  user_.write_catalogue({{"a", "first", user_.sleeper("first"), true}});
  AppProcess first(user_, {"--autostart"});
  wait_for_tray();
  // The command must have written its pid file before the file is removed below, or a late write
  // would look like a second run.
  ASSERT_TRUE(wait_for([&] { return user_.pid_of("first").has_value(); }));
  ASSERT_FALSE(screen_.viewable(first.pid()));
  // With the mark gone while the command still runs, a new first.pid can only come from another
  // run of it.
  std::filesystem::remove(user_.marks() / "first.pid");

  // Even with --autostart, a second start shows the running instance's window.
  AppProcess second(user_, {"--autostart"});
  // The second process hands over and leaves with 0. Waiting for its end first means the checks
  // below see everything it did.
  EXPECT_EQ(second.wait_exit(), 0);
  ASSERT_TRUE(wait_for([&] { return screen_.viewable(first.pid()); }));
  EXPECT_FALSE(screen_.find_window(second.pid()).has_value());
  EXPECT_EQ(watcher_.registrations(), 1) << "the second start made a tray icon";
  EXPECT_FALSE(user_.pid_of("first").has_value()) << "the second start ran a command";
  EXPECT_TRUE(first.running());
}

TEST_F(AppTest, CloseHidesTheWindowAndCommandsKeepRunning) {
  watcher_.appear();
  user_.write_catalogue({{"a", "server", user_.sleeper("server"), true}});
  AppProcess app(user_, {});
  ASSERT_TRUE(wait_for([&] { return screen_.viewable(app.pid()); }));
  ASSERT_TRUE(wait_for([&] { return user_.pid_of("server").has_value(); }));
  // Kept by value, so the checks in the loop are about this very process and would fail if the
  // command had been restarted.
  pid_t server = *user_.pid_of("server");

  // The second round shows that a window brought back from hiding can be closed and brought back
  // again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    screen_.request_close(app.pid());
    ASSERT_TRUE(wait_for([&] { return !screen_.viewable(app.pid()); }));
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(process_alive(server));
    watcher_.activate();
    ASSERT_TRUE(wait_for([&] { return screen_.viewable(app.pid()); }));
  }
}

TEST_F(AppTest, QuitEndsEveryProcessTreeAndExitsZero) {
  watcher_.appear();
  // The third command puts its sleeper in the background below a shell. Ending just the shell
  // would leave the sleeper alive, which the loop at the end would catch.
  user_.write_catalogue({{"a", "one", user_.sleeper("one"), true},
                         {"b", "two", user_.sleeper("two"), true},
                         {"c", "tree", "sh -c '" + user_.sleeper("tree") + "' & wait", true}});
  AppProcess app(user_, {"--hidden"});
  wait_for_tray();
  ASSERT_TRUE(
      wait_for([&] { return user_.pid_of("one") && user_.pid_of("two") && user_.pid_of("tree"); }));
  // Read before quitting, because the checks after the exit need the numbers of the processes that
  // ran.
  std::vector<pid_t> pids = {*user_.pid_of("one"), *user_.pid_of("two"), *user_.pid_of("tree")};
  // Makes sure the app itself counts all three as running before Quit. The count is of commands,
  // not processes: the tree adds one, however many processes it has.
  ASSERT_TRUE(wait_for([&] { return watcher_.tooltip() == "ostrel \u00B7 3 running"; }));

  watcher_.click("Quit");
  EXPECT_EQ(app.wait_exit(), 0);
  for (pid_t pid : pids) {
    SCOPED_TRACE(pid);
    EXPECT_TRUE(wait_for([&] { return !process_alive(pid); }));
  }
}

TEST_F(AppTest, ATerminationSignalQuitsInOrder) {
  watcher_.appear();
  user_.write_catalogue({{"a", "one", user_.sleeper("one"), true}});
  AppProcess app(user_, {});
  wait_for_tray();
  ASSERT_TRUE(wait_for([&] { return screen_.viewable(app.pid()); }));
  ASSERT_TRUE(wait_for([&] { return user_.pid_of("one").has_value(); }));
  pid_t one = *user_.pid_of("one");
  screen_.move_resize(app.pid(), 60, 50, 480, 600);
  // The move is asynchronous. Signalling before the X server reports the new position could save
  // the old one.
  ASSERT_TRUE(wait_for([&] {
    auto g = screen_.geometry(app.pid());
    return g && g->x == 60 && g->y == 50;
  }));

  ::kill(app.pid(), SIGTERM);
  EXPECT_EQ(app.wait_exit(), 0);
  EXPECT_TRUE(wait_for([&] { return !process_alive(one); }));
  // The match is on text, so it depends on the state file having one space after the colon.
  EXPECT_NE(read_text(user_.window_state()).find("\"x\": 60"), std::string::npos)
      << read_text(user_.window_state());
}

TEST_F(AppTest, PlacementSurvivesARestart) {
  watcher_.appear();
  user_.write_catalogue({});
  {
    AppProcess app(user_, {});
    wait_for_tray();
    ASSERT_TRUE(wait_for([&] { return screen_.viewable(app.pid()); }));
    screen_.move_resize(app.pid(), 100, 80, 520, 700);
    // All four values must have arrived before the window is closed, as all four are compared
    // after the restart.
    ASSERT_TRUE(wait_for([&] {
      auto g = screen_.geometry(app.pid());
      return g && g->x == 100 && g->y == 80 && g->width == 520 && g->height == 700;
    }));
    // Hidden when it quits: the placement is kept all the same, the visibility is not.
    screen_.request_close(app.pid());
    ASSERT_TRUE(wait_for([&] { return !screen_.viewable(app.pid()); }));
    watcher_.click("Quit");
    ASSERT_EQ(app.wait_exit(), 0);
  }
  ASSERT_TRUE(std::filesystem::exists(user_.window_state()));
  EXPECT_FALSE(std::filesystem::exists(user_.data_dir() / ".window-state.json"));

  // The first process has exited and its block has ended, so this is a true new start and not a
  // hand-over to a running instance.
  AppProcess again(user_, {});
  ASSERT_TRUE(wait_for([&] { return screen_.viewable(again.pid()); }));
  auto g = screen_.geometry(again.pid());
  EXPECT_EQ(g->x, 100);
  EXPECT_EQ(g->y, 80);
  EXPECT_EQ(g->width, 520);
  EXPECT_EQ(g->height, 700);
}

TEST_F(AppTest, APlacementOffEveryScreenFallsBackToTheCentre) {
  // The app has not yet run for this user, so the directory may not exist, and the stream below
  // would not create it.
  std::filesystem::create_directories(user_.window_state().parent_path());
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the app reads it.
  std::ofstream(user_.window_state())
      << R"({"main": {"x": 9000, "y": 9000, "width": 500, "height": 600, "maximized": false,)"
      << R"( "fullscreen": false, "decorated": false}})";
  user_.write_catalogue({});
  AppProcess app(user_, {});
  ASSERT_TRUE(wait_for([&] { return screen_.viewable(app.pid()); }));
  auto g = screen_.geometry(app.pid());
  // The saved size goes with the saved position: the width is the default 440, not the 500 from
  // the file.
  EXPECT_EQ(g->x, (screen_.width() - 440) / 2);
  EXPECT_EQ(g->width, 440);
}

TEST_F(AppTest, WithoutASessionBusTheLockFileKeepsOneInstance) {
  user_.write_catalogue({{"a", "first", user_.sleeper("first"), true}});
  // Names a socket that does not exist, so connecting to the session bus fails for a process given
  // this environment.
  const std::vector<std::string> no_bus = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"};
  AppProcess app(user_, {}, no_bus);
  ASSERT_TRUE(wait_for([&] { return screen_.viewable(app.pid()); }));
  EXPECT_TRUE(wait_for([&] { return user_.pid_of("first").has_value(); }));
  std::filesystem::remove(user_.marks() / "first.pid");

  // Neither a start without a bus nor one with it (which does not see the first) runs beside it.
  for (bool with_bus : {false, true}) {
    SCOPED_TRACE(with_bus);
    AppProcess second(user_, {}, with_bus ? std::vector<std::string>{} : no_bus, true);
    // Status 1 with a message, unlike the 0 of a hand-over: without a shared bus the second start
    // cannot reach the first one's window.
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_EQ(second.err(), "ostrel is already running\n");
    EXPECT_FALSE(screen_.find_window(second.pid()).has_value());
  }
  EXPECT_FALSE(user_.pid_of("first").has_value()) << "a second start ran a command";
  EXPECT_TRUE(app.running());
}

TEST_F(AppTest, LaunchersActivateTheWindowAndUseItsActions) {
  watcher_.appear();
  user_.write_catalogue({{"a", "one", user_.sleeper("one"), true},
                         {"b", "tree", "sh -c '" + user_.sleeper("tree") + "' & wait", true}});
  AppProcess app(user_, {"--hidden"});
  wait_for_tray();
  ASSERT_TRUE(wait_for([&] { return user_.pid_of("one") && user_.pid_of("tree"); }));
  ASSERT_FALSE(screen_.viewable(app.pid()));

  call_application("Activate");
  ASSERT_TRUE(wait_for([&] { return screen_.viewable(app.pid()); }));
  screen_.request_close(app.pid());
  ASSERT_TRUE(wait_for([&] { return !screen_.viewable(app.pid()); }));
  call_application("ActivateAction", "show");
  ASSERT_TRUE(wait_for([&] { return screen_.viewable(app.pid()); }));

  pid_t one = *user_.pid_of("one");
  call_application("ActivateAction", "stop-all");
  EXPECT_TRUE(wait_for([&] { return !process_alive(one); }));
  // The bare name without a count means the app has noticed that nothing runs any more, which can
  // come later than the death of a process.
  ASSERT_TRUE(wait_for([&] { return watcher_.tooltip() == "ostrel"; }));
  EXPECT_TRUE(app.running());

  // Clicked once its run has ended and its item reads its bare name again.
  ASSERT_TRUE(wait_for([&] {
    auto menu = watcher_.menu();
    return std::any_of(menu.begin(), menu.end(),
                       [](const MenuEntry& e) { return e.label == "tree"; });
  }));
  // Removes the mark of the stopped run, so the wait after the click can only be met by a new one.
  std::filesystem::remove(user_.marks() / "tree.pid");
  watcher_.click("tree");
  ASSERT_TRUE(wait_for([&] { return user_.pid_of("tree").has_value(); }));
  pid_t tree = *user_.pid_of("tree");
  // Quitting by this action must end a running command's tree just as the tray's Quit does.
  call_application("ActivateAction", "quit");
  EXPECT_EQ(app.wait_exit(), 0);
  EXPECT_TRUE(wait_for([&] { return !process_alive(tree); }));
}

}  // namespace
}  // namespace ostrel::desktop::testing
