// When a run counts as ready: a second after it starts, once its port answers, or once an output
// line matches; on the fake host and virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runner/timings.h"
#include "supervisor_fixture.h"

namespace ostrel::runner {
namespace {

using ::testing::Contains;
using ::testing::Not;
using testing::SupervisorFixture;

class Readiness : public SupervisorFixture {
 protected:
  // Returns the pid of the first spawn, so the run exists before a test writes output to it or
  // ends it. The condition has to be set before start(), which is why define, edit and start come
  // in this order.
  std::uint32_t start_with(const std::string& ready_when) {
    define("a");
    edit("a", [&](catalogue::CommandDef& def) { def.ready_when = ready_when; });
    EXPECT_TRUE(supervisor->start("a").has_value());
    return host->wait_for_spawn(1);
  }
  // The "ready" of each status event for "a": absent (null) unless running.
  std::vector<nlohmann::json> ready_values() {
    std::vector<nlohmann::json> out;
    // A missing key becomes a JSON null, which keeps "says nothing" apart from an explicit false.
    for (const auto& e : status_events("a"))
      out.push_back(e.contains("ready") ? e["ready"] : nlohmann::json());
    return out;
  }
};

TEST_F(Readiness, WithoutReadyWhenARunIsReadyOneSecondAfterItStarts) {
  start_with("");
  // Stops one millisecond short, so that the single step below proves the exact limit.
  advance_when_waiting(kReadyAfterMs - 1);
  // An empty optional does not equal false, so this also proves that a running command reports its
  // readiness.
  EXPECT_EQ(status("a").ready, false);
  clock->advance(1);
  // The last argument starts the search past the first event, the running one sent while ready was
  // still false.
  wait_status("a", "running", 1);
  EXPECT_EQ(status("a").ready, true);
  EXPECT_EQ(log_texts("a").back(), "Ready");
  EXPECT_EQ(ready_values(), (std::vector<nlohmann::json>{false, true}));

  // Once stopped, the status says nothing about readiness.
  supervisor->stop("a");
  wait_status("a", "stopped");
  EXPECT_EQ(status("a").ready, std::nullopt);
  // The key itself is left out of the event, not sent as false.
  EXPECT_FALSE(status_events("a").back().contains("ready"));
}

TEST_F(Readiness, APortIsTriedEveryQuarterSecondUntilItAnswers) {
  start_with("port:5432");
  // One try comes before the first sleep and one after each of the three advances, which makes the
  // 4 tries expected below.
  for (int tries = 1; tries <= 3; ++tries) {
    advance_when_waiting(kReadyPollMs);
    ASSERT_TRUE(clock->wait_for_waiters(1));  // it tried again and sleeps once more
  }
  EXPECT_EQ(host->port_tries(), 4);
  EXPECT_EQ(status("a").ready, false);
  host->set_port_answers(5432, true);
  advance_when_waiting(kReadyPollMs);
  wait_status("a", "running", 1);
  EXPECT_EQ(status("a").ready, true);
  EXPECT_EQ(log_texts("a").back(), "Ready \xC2\xB7 port 5432 answers");
  EXPECT_EQ(host->port_tries(), 5);
}

TEST_F(Readiness, ThePortIsNoLongerTriedOnceTheRunHasEnded) {
  const std::uint32_t pid = start_with("port:8080");
  // Lets the poller fall asleep first, so that the run ends between two tries.
  ASSERT_TRUE(clock->wait_for_waiters(1));
  host->exit(pid, 1);
  wait_status("a", "failed");
  // From here a further try would succeed, so it would show both in the count and as a line in the
  // log.
  host->set_port_answers(8080, true);
  const int tries = host->port_tries();
  clock->advance(10 * kReadyPollMs);
  // Without this wait, a thread still running could try the port after the count was compared.
  ASSERT_TRUE(supervisor->wait_for_run_threads(std::chrono::seconds(20)));
  EXPECT_EQ(host->port_tries(), tries);
  EXPECT_THAT(log_texts("a"), Not(Contains(::testing::StartsWith("Ready"))));
}

TEST_F(Readiness, AMatchingOutputLineWithoutItsColoursMakesTheRunReady) {
  const std::uint32_t pid = start_with(R"(line:^ready in \d+ ms$)");
  // "soon" has no digits for \d+ to match, so this line comes close but must not count.
  host->write_out(pid, "starting\nready in soon ms\n");
  // The line has to be read before the check below, or a false would prove nothing.
  ASSERT_TRUE(host->wait_for_output_taken(pid));
  EXPECT_EQ(status("a").ready, false);

  // This goes to the error stream, so both streams are searched. Both lines match once the colours
  // are gone, yet one "Ready" may follow.
  host->write_err(pid, "\x1b[32mready\x1b[0m in \x1b[1m35\x1b[0m ms\nready in 40 ms\n");
  wait_status("a", "running", 1);
  ASSERT_TRUE(host->wait_for_output_taken(pid));
  EXPECT_EQ(status("a").ready, true);
  // Said once, right after the line that made it so.
  const auto texts = log_texts("a");
  const auto ready = std::find(texts.begin(), texts.end(), "Ready");
  ASSERT_NE(ready, texts.end());
  EXPECT_EQ(*(ready - 1), "\x1b[32mready\x1b[0m in \x1b[1m35\x1b[0m ms");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Ready"), 1);
  EXPECT_EQ(ready_values(), (std::vector<nlohmann::json>{false, true}));
}

TEST_F(Readiness, ANewRunWaitsForItsOwnReadiness) {
  const std::uint32_t first = start_with("line:^up$");
  host->write_out(first, "up\n");
  wait_status("a", "running", 1);
  ASSERT_TRUE(supervisor->restart("a").has_value());
  const std::uint32_t second = host->wait_for_spawn(2);
  ASSERT_NE(second, 0u);
  wait_status("a", "running", 3);
  // The first run's matching line must not carry over to the second.
  EXPECT_EQ(status("a").ready, false);
  host->write_out(second, "up\n");
  ASSERT_TRUE(host->wait_for_output_taken(second));
  EXPECT_EQ(status("a").ready, true);
}

}  // namespace
}  // namespace ostrel::runner
