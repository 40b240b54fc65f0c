// Restarts after a wake-up or a network change, on the fake host and virtual time.
#include "runner/resume_restarts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "supervisor_fixture.h"

namespace ostrel::runner {
namespace {

using testing::SupervisorFixture;

// The log line names the cause of a restart. Tests compare it whole, so a change of wording has to
// be made here too.
const std::string kWoke = "Restarted after the machine woke up";
const std::string kNetwork = "Restarted after a network change";

class ResumeRestartsTest : public SupervisorFixture {
 protected:
  void SetUp() override {
    SupervisorFixture::SetUp();
    // The lookup captures the fixture itself, so it may be called only while the fixture lives.
    resume = std::make_shared<ResumeRestarts>(
        supervisor, clock, [this](const std::string& id) { return find_def(id); });
  }

  void define_marked(const std::string& id, bool marked, bool keep_alive = false) {
    define(id, "ssh -N " + id, keep_alive);
    edit(id, [marked](catalogue::CommandDef& def) { def.restart_on_resume = marked; });
  }

  // Waits for the status event that shows the command running as `pid`.
  void wait_running_as(const std::string& id, std::uint32_t pid) {
    // The comma after the pid keeps pid 4 from matching 42. The search also depends on id, state
    // and pid standing side by side in this order in the payload.
    const std::string needle =
        "\"id\":\"" + id + "\",\"state\":\"running\",\"pid\":" + std::to_string(pid) + ",";
    EXPECT_GE(events->wait_for([&](const fakes::RecordedEvent& e) {
      return e.name == "status" && e.payload.find(needle) != std::string::npos;
    }),
              0)
        << needle;
  }

  std::ptrdiff_t lines(const std::string& id, const std::string& text) {
    return std::ranges::count(log_texts(id), text);
  }

  std::shared_ptr<ResumeRestarts> resume;
};

TEST_F(ResumeRestartsTest, ABurstRestartsEachMarkedRunningCommandOnceTwoSecondsAfterItsLastEvent) {
  define_marked("tunnel", true);
  define_marked("plain", false);
  define_marked("never-started", true);
  ASSERT_TRUE(supervisor->start("tunnel"));
  ASSERT_TRUE(supervisor->start("plain"));
  // The tunnel is started first, so the first spawn is taken to be its own.
  const std::uint32_t tunnel_pid = host->wait_for_spawn(1);

  resume->notify(ResumeReason::network);
  advance_when_waiting(1500);
  resume->notify(ResumeReason::sleep);  // the burst now settles 2 s after this event
  resume->notify(ResumeReason::network);
  // The clock now stands at 1500 + 1999 = 3499 ms. Counted from the first event, the restart would
  // have come at 2000, so the two spawns below show that later events move the limit.
  advance_when_waiting(kResumeSettleMs - 1);
  EXPECT_EQ(host->spawn_count(), 2u);
  clock->advance(1);

  const std::uint32_t restarted = host->wait_for_spawn(3);
  wait_running_as("tunnel", restarted);
  EXPECT_NE(restarted, tunnel_pid);
  EXPECT_EQ(lines("tunnel", kWoke), 1);  // a wake-up in the burst names it
  EXPECT_EQ(lines("tunnel", kNetwork), 0);
  EXPECT_EQ(lines("plain", kWoke), 0);
  EXPECT_EQ(status("plain").state, RunState::running);
  // The burst must not make a record for a marked command that was never started.
  EXPECT_FALSE(supervisor->status("never-started"));
  // The reason comes before the restart's own lines.
  const auto texts = log_texts("tunnel");
  const auto at = std::ranges::find(texts, kWoke);
  ASSERT_NE(at, texts.end());
  ASSERT_NE(at + 1, texts.end());
  EXPECT_EQ(*(at + 1), "Stopping\xE2\x80\xA6");
  // Two starts and one restart: three events in the burst did not add a restart each.
  EXPECT_EQ(host->spawn_count(), 3u);
}

TEST_F(ResumeRestartsTest, ACommandWaitingForItsKeepAliveRestartStartsAtOnce) {
  define_marked("flaky", true, true);
  ASSERT_TRUE(supervisor->start("flaky"));
  host->exit(host->wait_for_spawn(1), 1);
  // Keeps the position of this event, so that the second wait finds the next "restarting" and not
  // this one again.
  std::size_t from = wait_status("flaky", "restarting");
  advance_when_waiting(2000);
  host->exit(host->wait_for_spawn(2), 1);  // the next delay is 4 s
  wait_status("flaky", "restarting", from);

  resume->notify(ResumeReason::network);
  // Two sleepers are expected, the 4 s keep-alive delay and the 2 s settling time. Advancing 2 s
  // ends only the second, so the third spawn cannot come from the keep-alive.
  advance_when_waiting(kResumeSettleMs, 2);
  wait_running_as("flaky", host->wait_for_spawn(3));
  EXPECT_EQ(lines("flaky", kNetwork), 1);
  // The start at once also has to clear the time announced for the delayed one.
  EXPECT_EQ(status("flaky").next_restart_at, std::nullopt);
}

// Names are matched with their letter case, and an unknown or empty one gives no reason at all
// instead of a default.
TEST(ResumeReasonName, OnlyTheTwoNames) {
  EXPECT_EQ(resume_reason_from_name("sleep"), ResumeReason::sleep);
  EXPECT_EQ(resume_reason_from_name("network"), ResumeReason::network);
  EXPECT_EQ(resume_reason_from_name("Sleep"), std::nullopt);
  EXPECT_EQ(resume_reason_from_name(""), std::nullopt);
}

}  // namespace
}  // namespace ostrel::runner
