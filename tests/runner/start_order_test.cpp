// Starts in order: a command whose startAfter is set starts those it waits for first, waits
// until they are ready, and starts then; on the fake host and virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runner/timings.h"
#include "supervisor_fixture.h"

namespace ostrel::runner {
namespace {

using ::testing::ElementsAre;
using testing::SupervisorFixture;

using Ids = std::vector<std::string>;

class StartOrder : public SupervisorFixture {
 protected:
  // db (ready once port 5432 answers) <- api (ready at "api up") <- web: each starts after the
  // one before.
  void define_chain(bool db_keep_alive = false) {
    define("db", "serve", db_keep_alive);
    edit("db", [](catalogue::CommandDef& def) { def.ready_when = "port:5432"; });
    define_ready_at("api", "api up");
    set_start_after("api", {"db"});
    define_after("web", {"api"});
  }

  void define_ready_at(const std::string& id, const std::string& line) {
    define(id);
    edit(id, [&](catalogue::CommandDef& def) { def.ready_when = "line:^" + line + "$"; });
  }

  void define_after(const std::string& id, const Ids& after) {
    define(id);
    set_start_after(id, after);
  }

  void set_start_after(const std::string& id, const Ids& after) {
    edit(id, [&](catalogue::CommandDef& def) { def.start_after = after; });
  }

  // The "waitingFor" of each status event of `id` (null where there is none), oldest first.
  std::vector<nlohmann::json> waiting_for_values(const std::string& id) {
    std::vector<nlohmann::json> out;
    for (const auto& e : status_events(id))
      out.push_back(e.contains("waitingFor") ? e["waitingFor"] : nlohmann::json());
    return out;
  }

  // The sequence number of the first line of `id` that equals `text`; 0 when there is none.
  std::uint64_t seq_of(const std::string& id, const std::string& text) {
    for (const LogLine& line : log_lines(id)) {
      if (line.text == text)
        return line.seq;
    }
    ADD_FAILURE() << id << " has no line " << text;
    return 0;
  }

  // Lets the db's port answer once its poller has tried and sleeps, and its next try find it.
  void db_port_answers() {
    ASSERT_TRUE(clock->wait_for_waiters(1));
    host->set_port_answers(5432, true);
    clock->advance(kReadyPollMs);
  }

  // Waits for the `nth` spawn, that of `id`, and for `id` to run; its pid.
  std::uint32_t runs_as_spawn(const std::string& id, std::size_t nth) {
    const std::uint32_t pid = host->wait_for_spawn(nth);
    wait_status(id, "running");
    EXPECT_EQ(status(id).pid, pid) << id << " is not spawn " << nth;
    return pid;
  }

  // `pid` prints `line`; true once its run has taken it in.
  [[nodiscard]] bool prints(std::uint32_t pid, const std::string& line) {
    host->write_out(pid, line + "\n");
    return host->wait_for_output_taken(pid);
  }

  // With the chain's db running: its port answers, api starts as the second spawn and says it
  // is up.
  void db_then_api_ready() {
    ASSERT_NO_FATAL_FAILURE(db_port_answers());
    const std::uint32_t api = runs_as_spawn("api", 2);
    ASSERT_TRUE(prints(api, "api up"));
  }
};

TEST_F(StartOrder, AChainStartsInOrderEachOnceTheOneBeforeIsReady) {
  define_chain();
  ASSERT_TRUE(supervisor->start("web").has_value());
  // Only the first of the chain runs; the others wait, each for the one before.
  const std::uint32_t db = host->wait_for_spawn(1);
  EXPECT_EQ(status("db").pid, db);
  EXPECT_EQ(status("api").state, RunState::waiting);
  EXPECT_EQ(status("api").waiting_for, Ids{"db"});
  EXPECT_EQ(status("web").state, RunState::waiting);
  EXPECT_EQ(status("web").waiting_for, Ids{"api"});
  EXPECT_THAT(log_texts("api"), ElementsAre("Waiting for Name of db"));
  EXPECT_THAT(log_texts("web"), ElementsAre("Waiting for Name of api"));

  // While the port does not answer, nothing else starts.
  for (int tries = 0; tries < 3; ++tries) {
    advance_when_waiting(kReadyPollMs);
    ASSERT_TRUE(clock->wait_for_waiters(1));
  }
  EXPECT_EQ(host->spawn_count(), 1u);

  ASSERT_NO_FATAL_FAILURE(db_port_answers());
  const std::uint32_t api = runs_as_spawn("api", 2);
  EXPECT_EQ(status("web").state, RunState::waiting);
  ASSERT_TRUE(prints(api, "api booting"));
  EXPECT_EQ(host->spawn_count(), 2u) << "api is running, but not ready";

  host->write_out(api, "api up\n");
  runs_as_spawn("web", 3);
  EXPECT_EQ(host->spawn_count(), 3u);
  // Each started only after the one before said it was ready.
  EXPECT_LT(seq_of("db", "Ready \xC2\xB7 port 5432 answers"), seq_of("api", "$ serve"));
  EXPECT_LT(seq_of("api", "Ready"), seq_of("web", "$ serve"));
  EXPECT_EQ(log_texts("web").front(), "Waiting for Name of api");
  // waitingFor is sent only while waiting.
  EXPECT_EQ(waiting_for_values("web"), (std::vector<nlohmann::json>{Ids{"api"}, nullptr}));
  EXPECT_EQ(waiting_for_values("api"),
            (std::vector<nlohmann::json>{Ids{"db"}, nullptr, nullptr}));  // running, then ready
  EXPECT_EQ(status_events("web").front()["state"], "waiting");
}

TEST_F(StartOrder, AWaitingStartSaysWhomItStillWaitsForAsEachBecomesReady) {
  define_ready_at("db", "db up");
  define_ready_at("cache", "cache up");
  define_after("web", {"db", "cache"});
  ASSERT_TRUE(supervisor->start("web").has_value());
  const std::uint32_t db = host->wait_for_spawn(1);
  const std::uint32_t cache = host->wait_for_spawn(2);
  EXPECT_EQ(status("db").pid, db);
  EXPECT_EQ(status("cache").pid, cache);
  EXPECT_THAT(log_texts("web"), ElementsAre("Waiting for Name of db, Name of cache"));

  ASSERT_TRUE(prints(cache, "cache up"));
  EXPECT_EQ(status("web").waiting_for, Ids{"db"});
  host->write_out(db, "db up\n");
  runs_as_spawn("web", 3);
  EXPECT_EQ(waiting_for_values("web"),
            (std::vector<nlohmann::json>{Ids{"db", "cache"}, Ids{"db"}, nullptr}));
}

TEST_F(StartOrder, ThoseAlreadyReadyOrOnTheirWayAreNotStartedAgain) {
  define_ready_at("db", "db up");
  define_after("api", {"db"});
  define_after("web", {"db"});
  ASSERT_TRUE(supervisor->start("db").has_value());
  const std::uint32_t db = host->wait_for_spawn(1);

  // Running but not ready: waited for, not started a second time.
  ASSERT_TRUE(supervisor->start("api").has_value());
  EXPECT_EQ(status("api").state, RunState::waiting);
  EXPECT_EQ(host->spawn_count(), 1u);

  host->write_out(db, "db up\n");
  runs_as_spawn("api", 2);
  // Ready: the start goes ahead at once, with no waiting state and no line about it.
  ASSERT_TRUE(supervisor->start("web").has_value());
  host->wait_for_spawn(3);
  EXPECT_EQ(log_texts("web").front(), "$ serve");
  EXPECT_EQ(status_events("web").front()["state"], "running");
  EXPECT_EQ(host->spawn_count(), 3u);
}

TEST_F(StartOrder, AStopWhileWaitingCancelsTheStartAndNeverStopsThoseWaitedFor) {
  define_chain();
  ASSERT_TRUE(supervisor->start("web").has_value());
  const std::uint32_t db = host->wait_for_spawn(1);
  supervisor->stop("web");
  EXPECT_EQ(status("web").state, RunState::stopped);
  EXPECT_EQ(status("web").waiting_for, std::nullopt);
  EXPECT_THAT(log_texts("web"), ElementsAre("Waiting for Name of api", "Stopped"));
  EXPECT_EQ(status_events("web").back()["state"], "stopped");
  EXPECT_FALSE(status_events("web").back().contains("waitingFor"));
  EXPECT_EQ(status("api").state, RunState::waiting);
  EXPECT_EQ(status("db").state, RunState::running);
  EXPECT_FALSE(host->info(db).killed);

  // The chain goes on without it.
  ASSERT_NO_FATAL_FAILURE(db_then_api_ready());
  EXPECT_EQ(host->spawn_count(), 2u);
  EXPECT_EQ(status("web").state, RunState::stopped);
}

TEST_F(StartOrder, StopAllCancelsTheWaitingStartsAsStops) {
  define_chain();
  host->terminate_ends_processes(true);
  ASSERT_TRUE(supervisor->start("web").has_value());
  host->wait_for_spawn(1);
  supervisor->stop_all();
  wait_status("db", "stopped");
  for (const char* id : {"api", "web"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(status(id).state, RunState::stopped);
    EXPECT_EQ(log_texts(id).back(), "Stopped");
  }
}

TEST_F(StartOrder, AnEndBeforeReadinessFailsEveryStartWaitingOnIt) {
  struct Case {
    const char* what;
    std::optional<std::int32_t> exit_code;  // none: stopped
    std::string how;
  };
  const Case kCases[] = {
      {"stopped", std::nullopt, "stopped"},
      {"exited by itself", 0, "exited"},
      {"crashed", 3, "failed"},
  };
  std::size_t spawns = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    define_chain();
    host->terminate_ends_processes(true);
    const std::size_t from = events->size();
    ASSERT_TRUE(supervisor->start("web").has_value());
    const std::uint32_t db = host->wait_for_spawn(++spawns);
    if (c.exit_code)
      host->exit(db, c.exit_code);
    else
      supervisor->stop("db");
    wait_status("web", "failed", from);
    EXPECT_EQ(status("api").state, RunState::failed);
    EXPECT_EQ(log_texts("api").back(),
              "Failed to start: Name of db " + c.how + " before it was ready");
    EXPECT_EQ(log_texts("web").back(), "Failed to start: Name of api failed before it was ready");
    EXPECT_EQ(host->spawn_count(), spawns);
  }
}

TEST_F(StartOrder, AKeepAliveCommandRestartingIsWaitedFor) {
  define_chain(true);
  ASSERT_TRUE(supervisor->start("api").has_value());
  const std::uint32_t first = host->wait_for_spawn(1);
  ASSERT_TRUE(clock->wait_for_waiters(1));  // its port poller has tried once and sleeps
  host->exit(first, 1);
  const std::size_t restarting = wait_status("db", "restarting");
  EXPECT_EQ(status("api").state, RunState::waiting);
  // The back-off and the first run's port poller sleep; the poller ends once it wakes.
  advance_when_waiting(keep_alive_delay_s(0) * 1000, 2);
  host->wait_for_spawn(2);
  wait_status("db", "running", restarting);
  EXPECT_EQ(status("api").state, RunState::waiting);
  ASSERT_NO_FATAL_FAILURE(db_port_answers());
  runs_as_spawn("api", 3);
  EXPECT_EQ(status("db").restarts, 1u);
}

TEST_F(StartOrder, RestartOrDeleteWhileWaiting) {
  define_chain();
  ASSERT_TRUE(supervisor->start("web").has_value());
  host->wait_for_spawn(1);
  // A restart starts it again through its order: it waits again, and nothing runs twice.
  ASSERT_TRUE(supervisor->restart("web").has_value());
  EXPECT_EQ(status("web").state, RunState::waiting);
  EXPECT_THAT(log_texts("web"), ElementsAre("Waiting for Name of api", "Waiting for Name of api"));
  EXPECT_EQ(host->spawn_count(), 1u);
  // A second start is refused.
  EXPECT_EQ(supervisor->start("web").error().message, "Name of web is already waiting to start");

  // Deleted as the catalogue deletes: stop, then forget.
  remove_def("web");
  supervisor->stop("web");
  supervisor->forget("web");
  EXPECT_FALSE(supervisor->status("web").has_value());
  ASSERT_NO_FATAL_FAILURE(db_then_api_ready());
  EXPECT_EQ(host->spawn_count(), 2u);
}

TEST_F(StartOrder, AGroupStartsInListOrderThroughTheOrderEachOnce) {
  define_chain();
  ASSERT_TRUE(supervisor->start_all({"db", "web", "api"}).has_value());
  EXPECT_EQ(host->spawn_count(), 1u);
  EXPECT_EQ(status("web").state, RunState::waiting);
  EXPECT_THAT(log_texts("api"), ElementsAre("Waiting for Name of db"));
  EXPECT_THAT(log_texts("web"), ElementsAre("Waiting for Name of api"));
}

TEST_F(StartOrder, AFailedStartOfOneWaitedForIsTriedOnceAndFailsTheRest) {
  define_chain();
  host->fail_next_spawn({base::ErrorCode::other, "no such file"});
  const auto started = supervisor->start_all({"web", "api", "db"});
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().message, "Name of db: no such file");
  EXPECT_EQ(host->spawn_count(), 0u);
  EXPECT_EQ(status("db").state, RunState::failed);
  EXPECT_EQ(std::ranges::count_if(log_texts("db"),
                                  [](const std::string& t) { return t.starts_with("Failed"); }),
            1);
  EXPECT_EQ(log_texts("api").back(), "Failed to start: Name of db failed before it was ready");
  EXPECT_EQ(log_texts("web").back(), "Failed to start: Name of api failed before it was ready");
}

TEST_F(StartOrder, AnOrderThatCannotBeFollowedIsRefusedBeforeAnythingStarts) {
  define("a");
  define("b");
  define("c");
  set_start_after("a", {"b"});
  set_start_after("b", {"c"});
  set_start_after("c", {"gone"});
  EXPECT_EQ(supervisor->start("a").error().message, "Unknown command in start order: gone");
  set_start_after("c", {"b"});
  const std::string cycle =
      "Start order has a cycle: Name of b \xE2\x86\x92 Name of c \xE2\x86\x92 Name of b";
  EXPECT_EQ(supervisor->start("a").error().message, cycle);
  EXPECT_EQ(supervisor->restart("a").error().message, cycle);
  EXPECT_EQ(host->spawn_count(), 0u);
  EXPECT_TRUE(supervisor->statuses().empty());
}

}  // namespace
}  // namespace ostrel::runner
