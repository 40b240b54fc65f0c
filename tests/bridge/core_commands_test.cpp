/*
 * Tests the full set of commands registered over a real Runner, with a fake process host, clock
 * and event sink in place of the system. Each test registers the commands on an empty table and
 * then calls them by name with JSON text, as the front end would. Effects are read back from the
 * other side: from the recorded services, the fake host's spawns or the supervisor's status. The
 * group test depends on the order of its steps, since each call builds on the state the last one
 * left.
 */
#include "bridge/core_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_process_host.h"
#include "fakes/manual_clock.h"
#include "fakes/recording_event_sink.h"
#include "fakes/temp_dir.h"

namespace ostrel::bridge {
namespace {

// Stands in for the front end and notes what it was asked to do, so no folder is opened and
// nothing quits.
class RecordingServices final : public AppServices {
 public:
  base::Result<std::string> open_data_dir(const std::filesystem::path& data_dir) override {
    opened.push_back(data_dir);
    // The answer is already JSON text, quotes included, and has to come through the table
    // unchanged.
    return std::string(R"("opened")");
  }
  void quit_app() override { ++quits; }
  std::shared_ptr<updater::UpdateHost> update_host() override { return nullptr; }

  std::vector<std::filesystem::path> opened;
  int quits = 0;
};

class CoreCommandsTest : public ::testing::Test {
 protected:
  // Declared first because runner_ opens its data below this directory; members are destroyed in
  // reverse order, so the directory also outlasts the fixture's hold on the runner.
  fakes::TempDir dir_;
  // Kept beside the runner so that tests can count spawns and decide when processes end.
  std::shared_ptr<fakes::FakeProcessHost> host_ = std::make_shared<fakes::FakeProcessHost>();
  std::shared_ptr<runner::Runner> runner_ =
      runner::Runner::open(dir_.path() / "data", host_, std::make_shared<fakes::ManualClock>(),
                           std::make_shared<fakes::RecordingEventSink>());
  std::shared_ptr<RecordingServices> services_ = std::make_shared<RecordingServices>();
  CommandTable table_;
};

TEST_F(CoreCommandsTest, TheTableNamesExactlyTheCoreCommands) {
  register_core_commands(table_, runner_, services_);
  // Order does not matter, but a missing or an additional name fails, so a new command has to be
  // entered here too.
  EXPECT_THAT(table_.names(),
              ::testing::UnorderedElementsAre(
                  "get_commands", "save_command", "delete_command", "reorder_commands",
                  "get_status", "get_logs", "clear_logs", "start_command", "stop_command",
                  "restart_command", "stop_all", "open_in_terminal", "watch_usage", "open_data_dir",
                  "quit_app", "check_update", "install_update", "resume_event", "scan_folder",
                  "scan_ssh_config", "start_group", "stop_group"));
}

TEST_F(CoreCommandsTest, ApplicationCommandsGoToTheFrontEndsServices) {
  register_core_commands(table_, runner_, services_);

  auto opened = table_.call("open_data_dir", "{}");
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(*opened, R"("opened")");
  // The call named no path: the directory is the one the runner was opened with.
  EXPECT_THAT(services_->opened, ::testing::ElementsAre(dir_.path() / "data"));

  auto quit = table_.call("quit_app", "{}");
  ASSERT_TRUE(quit) << quit.error().message;
  EXPECT_EQ(*quit, "null");
  EXPECT_EQ(services_->quits, 1);
}

TEST_F(CoreCommandsTest, AResumeEventNamesItsReason) {
  register_core_commands(table_, runner_, services_);
  auto sleep = table_.call("resume_event", R"({"reason":"sleep"})");
  ASSERT_TRUE(sleep) << sleep.error().message;
  EXPECT_EQ(*sleep, "null");
  // An unknown reason is refused with the accepted ones listed, and is told apart from a missing
  // one below.
  auto other = table_.call("resume_event", R"({"reason":"lid"})");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message,
            "invalid args `reason` for command `resume_event`: unknown variant `lid`, expected "
            "`sleep` or `network`");
  auto none = table_.call("resume_event", "{}");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message,
            "invalid args `reason` for command `resume_event`: command resume_event missing "
            "required key reason");
}

TEST_F(CoreCommandsTest, GroupCommandsStartAndStopEveryCommandOfTheGroupInListOrder) {
  register_core_commands(table_, runner_, services_);
  for (const char* id : {"web", "api", "other"}) {
    catalogue::CommandDef def;
    def.id = id;
    def.command = std::string("serve ") + id;
    // The spaces are deliberate: " Dev " has to match a request for "Dev", while "Ops" has to stay
    // out of it.
    def.group = std::string(id) == "other" ? "Ops" : " Dev ";
    ASSERT_TRUE(runner_->catalogue().save_def(def));
  }
  auto started = table_.call("start_group", R"({"group":"Dev"})");
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(host_->spawn_count(), 2u);
  EXPECT_EQ(runner_->supervisor().status("web")->state, runner::RunState::running);
  EXPECT_EQ(runner_->supervisor().status("api")->state, runner::RunState::running);
  // A command that was never started has no status at all, which shows that the other group was
  // left alone.
  EXPECT_FALSE(runner_->supervisor().status("other"));
  // The first spawn belongs to web and the second to api, the order in which they were saved.
  EXPECT_EQ(runner_->supervisor().status("web")->pid, host_->wait_for_spawn(1));
  EXPECT_EQ(runner_->supervisor().status("api")->pid, host_->wait_for_spawn(2));

  // Already running: nothing more is started.
  ASSERT_TRUE(table_.call("start_group", R"({"group":"Dev"})"));
  EXPECT_EQ(host_->spawn_count(), 2u);

  // The trees end only when told, so that "stopping" is still there to be seen.
  host_->terminate_ends_processes(false);
  // The requested name is trimmed as well, so " Dev" finds the same group.
  ASSERT_TRUE(table_.call("stop_group", R"({"group":" Dev"})"));
  EXPECT_EQ(runner_->supervisor().status("web")->state, runner::RunState::stopping);
  EXPECT_EQ(runner_->supervisor().status("api")->state, runner::RunState::stopping);

  // A group without commands is an error, not a start of nothing.
  auto none = table_.call("start_group", R"({"group":"Nope"})");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "No commands in the group Nope");
  // Switched back before kill_all, so that termination ends the fake processes again.
  host_->terminate_ends_processes(true);
  runner_->supervisor().kill_all();
}

}  // namespace
}  // namespace ostrel::bridge
