// The usage monitor ("usage" events while watched, CPU over the interval) and the port-in-use
// check after a run ends, over the fake host on virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "runner/port_conflicts.h"
#include "supervisor_fixture.h"

namespace ostrel::runner::testing {
namespace {

using Json = nlohmann::json;

// Tests port conflicts and resource usage at three levels: the plain functions that find port
// numbers in output and word the holder line, the monitor that turns samples into "usage" events,
// and the lines a failed run gains in its log. The fixture tests share one pattern: start a
// command, give its pid figures or ports in the fake host, then read recorded events or log texts.
// Time moves when a test advances the clock, so the CPU percentages come out exact.
TEST(PortsInUse, FindsTheReportAndThePortsItNames) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    // Two kinds of nothing are kept apart: nullopt when no line reports an address in use, an
    // empty vector when a line does but names no usable port.
    std::optional<std::vector<std::uint16_t>> ports;
  };
  // In the several-lines row 7000 is left out because its own line reports no conflict, and 8000,
  // named on two reporting lines, is listed once. In the last row 70000 is above 65535 and must be
  // dropped, not wrapped to 70000 - 65536 = 4464.
  const Case kCases[] = {
      {"a development server on IPv6",
       {"Error: listen EADDRINUSE: address already in use :::5173"},
       std::vector<std::uint16_t>{5173}},
      {"an address and port, any letter case",
       {"listen tcp 127.0.0.1:8080: bind: ADDRESS ALREADY IN USE"},
       std::vector<std::uint16_t>{8080}},
      {"a container engine",
       {"Bind for 0.0.0.0:3000 failed: port is already allocated"},
       std::vector<std::uint16_t>{3000}},
      {"the Windows text with the port in words",
       {"Only one usage of each socket address is normally permitted (port 9000)"},
       std::vector<std::uint16_t>{9000}},
      {"an error object that lists the port as a field",
       {"code: 'EADDRINUSE', errno: -98, syscall: 'listen', port: 4200"},
       std::vector<std::uint16_t>{4200}},
      {"no port named: error numbers, loopback ::1 and times do not count",
       {"[Errno 98] Address already in use at 12:30 on ::1 (os error 98)"},
       std::vector<std::uint16_t>{}},
      {"ports from every reporting line, once each; other lines are not searched",
       {"listening on :7000", "bind :8000: address already in use", "EADDRINUSE :8000 and :8001"},
       std::vector<std::uint16_t>{8000, 8001}},
      {"nothing about an address in use", {"Server ready on http://localhost:5173/"}, std::nullopt},
      {"a number too large for a port",
       {"address already in use :70000"},
       std::vector<std::uint16_t>{}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ports_in_use(c.lines), c.ports);
  }
}

TEST(PortsInUse, HolderLines) {
  EXPECT_EQ(port_holder_line(5173, {4242, "node"}, std::nullopt),
            "Port 5173 is in use by node (pid 4242)");
  // The escaped bytes are the UTF-8 form of the dash between the holder and the command's name.
  EXPECT_EQ(port_holder_line(5173, {4242, "node"}, "Web"),
            "Port 5173 is in use by node (pid 4242) \xE2\x80\x94 the command Web in ostrel");
  // A holder whose process name is empty is described by its pid alone, without brackets.
  EXPECT_EQ(port_holder_line(80, {7, ""}, std::nullopt), "Port 80 is in use by pid 7");
}

class Usage : public SupervisorFixture {
 protected:
  // The "usage" events from index `from` on, parsed.
  std::vector<Json> usage_events(std::size_t from = 0) {
    std::vector<Json> out;
    std::vector<fakes::RecordedEvent> all = events->events();
    // The index counts recorded events of every name, not just "usage" ones, so a value returned
    // by wait_usage can be passed here as it is.
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].name == "usage")
        out.push_back(Json::parse(all[i].payload));
    return out;
  }

  // Waits for the next "usage" event after index `from`; returns the index after it.
  std::size_t wait_usage(std::size_t from) {
    long at =
        events->wait_for([](const fakes::RecordedEvent& e) { return e.name == "usage"; }, from);
    // A negative index means no such event arrived. EXPECT is used because the ASSERT macros need
    // a void function; the caller still gets an index it can go on with.
    EXPECT_GE(at, 0) << "no usage event";
    return at < 0 ? events->size() : static_cast<std::size_t>(at) + 1;
  }

  Json last_usage() {
    std::vector<Json> all = usage_events();
    // With no event yet this is a null value, so a comparison fails with a message instead of
    // back() being called on an empty vector.
    return all.empty() ? Json() : all.back();
  }

  std::uint32_t start_running(const std::string& id) {
    define(id);
    EXPECT_TRUE(supervisor->start(id));
    // The count is read after start() has returned, so it stands for the command just started; the
    // pid is what the tests use to address that run in the fake host.
    return host->wait_for_spawn(host->spawn_count());
  }
};

TEST_F(Usage, NothingIsSampledOrSentWhileNoOneWatches) {
  const std::uint32_t pid = start_running("a");
  host->set_usage(pid, {.cpu_time_us = 1000, .memory_bytes = 1, .processes = 1, .ports = {}});
  // Five sampling intervals pass both before and after the redundant watch(false), so a monitor
  // that ran unasked would have had time to sample.
  clock->advance(10'000);
  supervisor->usage().watch(false);
  clock->advance(10'000);
  EXPECT_EQ(clock->waiters(), 0) << "something waits on the clock";
  EXPECT_EQ(host->usage_samples(), 0);
  EXPECT_TRUE(usage_events().empty());
}

TEST_F(Usage, OneEventAtOnceThenEveryTwoSecondsWithTheRunningCommandsOnly) {
  const std::uint32_t a = start_running("a");
  const std::uint32_t b = start_running("b");
  const std::int64_t started = clock->now_ms();
  const ListeningPort web{PortProto::tcp, "127.0.0.1", 5173};
  host->set_usage(
      a, {.cpu_time_us = 500'000, .memory_bytes = 148'000'000, .processes = 4, .ports = {web}});
  host->set_usage(b, {.cpu_time_us = 0, .memory_bytes = 1000, .processes = 1, .ports = {}});
  clock->advance(1000);

  supervisor->usage().watch(true);
  supervisor->usage().watch(true);  // already on: no second thread, no second event
  std::size_t next = wait_usage(0);
  // The first sample of a run counts from its start: 0.5 s of CPU in 1 s.
  Json first = last_usage();
  // The order of commands within an event is not part of the check, so the entries are sorted by
  // id before the comparison.
  std::sort(first.begin(), first.end(),
            [](const Json& x, const Json& y) { return x["id"] < y["id"]; });
  EXPECT_EQ(first, Json::parse(R"([{"id":"a","cpu":50.0,"memory":148000000,"processes":4,
                                    "ports":[{"proto":"tcp","address":"127.0.0.1","port":5173}]},
                                   {"id":"b","cpu":0.0,"memory":1000,"processes":1,"ports":[]}])"));

  // From then on the CPU is over the interval: 1.5 s more of CPU in 2 s.
  host->set_usage(a, {.cpu_time_us = 2'000'000, .memory_bytes = 1, .processes = 4, .ports = {}});
  advance_when_waiting(kUsageIntervalMs);
  next = wait_usage(next);
  EXPECT_EQ(usage_events().size(), 2u);
  for (const Json& entry : last_usage()) {
    if (entry["id"] == "a") {
      // CPU time went from 500,000 to 2,000,000 us, so 1,500,000 us over an interval of 2,000,000
      // us gives 75. Counted from the start of the run it would be 2 s in 3 s, about 66.7.
      EXPECT_EQ(entry["cpu"], 75.0);
    }
  }
  // 1000 ms before watching plus one interval of 2000 ms: the first event needed no movement of
  // the clock.
  EXPECT_EQ(clock->now_ms() - started, 3000);

  // A stopped command drops out of the next event.
  supervisor->stop("b");
  // The stop has to be complete before the clock moves, or the next sample could still find the
  // command running.
  wait_status("b", "stopped");
  advance_when_waiting(kUsageIntervalMs);
  next = wait_usage(next);
  ASSERT_EQ(last_usage().size(), 1u);
  EXPECT_EQ(last_usage()[0]["id"], "a");

  supervisor->usage().watch(false);
  // Taken after watching ends, as the baseline that ten further intervals must leave unchanged.
  const int samples = host->usage_samples();
  clock->advance(10 * kUsageIntervalMs);
  EXPECT_EQ(usage_events(next).size(), 0u);
  EXPECT_EQ(host->usage_samples(), samples);
}

TEST_F(Usage, AFailedRunNamesWhoHoldsThePortItNeeded) {
  const std::uint32_t web = start_running("web");
  // Two processes of the same name hold this port, but only the first is a run of the supervisor.
  // The expected log has a single line, the one that names the ostrel command.
  host->set_port_holders(5173, {{web, "node"}, {web + 100, "node"}});
  host->set_port_holders(8080, {{77, "nginx"}});

  struct Case {
    const char* what;
    std::string output;
    bool keep_alive;
    std::vector<std::string> lines;  // after "Exited with code 1"
  };
  const std::string web_line = "Port 5173 is in use by node (pid " + std::to_string(web) +
                               ") \xE2\x80\x94 the command Name of web in ostrel";
  const Case kCases[] = {
      {"held by another ostrel command",
       "Error: listen EADDRINUSE: address already in use :::5173\n",
       false,
       {web_line}},
      {"held by a program outside ostrel, before the keep-alive line",
       "bind 0.0.0.0:8080: address already in use\n",
       true,
       {"Port 8080 is in use by nginx (pid 77)", "Restarting in 2s"}},
      {"a port that no one holds now", "address already in use :9999\n", false, {}},
      {"no report of an address in use", "could not connect to :5173\n", false, {}},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string id = "dup" + std::to_string(n++);
    define(id, "serve", c.keep_alive);
    ASSERT_TRUE(supervisor->start(id));
    const std::uint32_t pid = host->wait_for_spawn(host->spawn_count());
    host->write_err(pid, c.output);
    // The report must have been read from the run before it exits, since the explanation is drawn
    // from its output.
    ASSERT_TRUE(host->wait_for_output_taken(pid));
    host->exit(pid, 1);
    wait_status(id, c.keep_alive ? "restarting" : "failed");
    std::vector<std::string> texts = log_texts(id);
    auto exited = std::find(texts.begin(), texts.end(), "Exited with code 1");
    ASSERT_NE(exited, texts.end());
    // Comparing everything after the exit line checks the order as well, port line before restart
    // line, and that nothing else was added.
    EXPECT_EQ(std::vector<std::string>(exited + 1, texts.end()), c.lines);
    supervisor->stop(id);
  }
}

TEST_F(Usage, WithoutAPortInTheOutputThePortsOfTheLastWatchedRunCount) {
  const std::uint32_t first = start_running("api");
  host->set_usage(first, {.cpu_time_us = 0,
                          .memory_bytes = 0,
                          .processes = 1,
                          .ports = {{PortProto::tcp, "0.0.0.0", 8000}}});
  // One direct sample records port 8000 for this run without watching being turned on.
  supervisor->usage().sample();
  // The old server lives on outside the job (it was double-forked away); the new run fails.
  host->set_port_holders(8000, {{4321, "python3"}});
  host->exit(first, 0);
  wait_status("api", "exited");
  ASSERT_TRUE(supervisor->start("api"));
  const std::uint32_t second = host->wait_for_spawn(host->spawn_count());
  // This text reports the conflict but names no port, and 98 must not be taken for one, so the
  // 8000 sampled in the previous run is what gets looked up.
  host->write_err(second, "OSError: [Errno 98] Address already in use\n");
  ASSERT_TRUE(host->wait_for_output_taken(second));
  host->exit(second, 1);
  wait_status("api", "failed");
  EXPECT_EQ(log_texts("api").back(), "Port 8000 is in use by python3 (pid 4321)");
}

TEST_F(Usage, AStoppedRunIsNotExplained) {
  const std::uint32_t pid = start_running("s");
  // A holder is registered so that an explanation would be possible; that the log still ends with
  // "Stopped" is then due to the stop, not to a lack of data.
  host->set_port_holders(5173, {{1, "init"}});
  host->write_err(pid, "address already in use :5173\n");
  ASSERT_TRUE(host->wait_for_output_taken(pid));
  supervisor->stop("s");
  wait_status("s", "stopped");
  EXPECT_EQ(log_texts("s").back(), "Stopped");
}

}  // namespace
}  // namespace ostrel::runner::testing
