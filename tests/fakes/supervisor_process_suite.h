// The supervisor over a real ProcessHost, with ostrel-test-helper standing in for commands:
// output capture, trees that outlive their first process, stops, floods. Instantiate it with
// INSTANTIATE_TEST_SUITE_P over HostFactory values (see tests/posixproc); the checks use only
// the supervisor's interface, so the suite runs unchanged on any platform.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/process_test_support.h"
#include "fakes/recording_event_sink.h"
#include "runner/supervisor.h"

namespace ostrel::fakes {

// Drives the supervisor through start, stop and its log pump with real processes, and judges it by
// its status, its logs and the events it sends. A test stores command definitions with define(),
// starts them by id, and waits with wait_status() for the event that marks the next step before it
// reads the log. The supervisor fetches definitions through a callback into defs_, which is
// guarded by defs_mutex_. TearDown kills what is left and waits for the run threads, because they
// may still use the fixture.
class SupervisorProcessSuite : public testing::TestWithParam<HostFactory> {
 protected:
  void SetUp() override {
    host_ = std::shared_ptr<runner::ProcessHost>(GetParam().make());
    supervisor_ = runner::Supervisor::create(
        {.host = host_,
         .clock = std::make_shared<base::SystemClock>(),
         .events = events_,
         .find_def = [this](const std::string& id) -> std::optional<catalogue::CommandDef> {
           // The callback takes defs_mutex_ itself and hands out a copy. A test must therefore let
           // go of the mutex before it calls the supervisor, or a lookup on the same thread would
           // lock it twice.
           std::lock_guard lock(defs_mutex_);
           auto it = defs_.find(id);
           return it == defs_.end() ? std::nullopt : std::optional(it->second);
         }});
  }

  void TearDown() override {
    // Ends runs that would sleep forever, such as those with "sleep -1"; without it the wait below
    // would use up its whole time.
    supervisor_->kill_all();
    EXPECT_TRUE(supervisor_->wait_for_run_threads(kPatience)) << "run threads still alive";
  }

  // A command that runs the test helper directly with these steps.
  void define(const std::string& id, const std::string& steps, bool keep_alive = false) {
    catalogue::CommandDef def;
    def.id = id;
    def.name = id;
    // The helper's path is quoted so that a space in it does not split it. The steps follow as
    // they are, so a test quotes its own arguments where needed.
    def.command = "\"" + GetParam().test_helper + "\" " + steps;
    def.cwd = dir_.path().string();
    def.shell = "direct";
    def.auto_restart = keep_alive;
    // Ready by a line the helper never prints unless a test says so: without readyWhen a run is
    // ready after a second, and on a busy machine a run that counts its lines takes longer and
    // gains a "Ready" line among them. The tests of readiness set their own.
    def.ready_when = "line:^the test helper never prints this$";
    std::lock_guard lock(defs_mutex_);
    defs_[id] = def;
  }

  void define_command(const std::string& id, const std::string& command, const std::string& shell) {
    // Fills in the folder, the name and the readiness line that never matches, then the command
    // and shell are replaced. define() has released the mutex by the time it is taken again here.
    define(id, "");
    std::lock_guard lock(defs_mutex_);
    defs_[id].command = command;
    defs_[id].shell = shell;
  }

  std::vector<runner::LogLine> lines(const std::string& id) {
    for (auto& [log_id, log] : supervisor_->logs()) {
      if (log_id == id)
        return log;
    }
    // No log under this id gives an empty list, so callers check the size before they index.
    return {};
  }

  // The output lines (kinds "o" and "e") of the command's log.
  std::vector<std::string> output(const std::string& id) {
    std::vector<std::string> out;
    for (const runner::LogLine& line : lines(id)) {
      if (line.kind != runner::LogKind::system)
        out.push_back(line.text);
    }
    return out;
  }

  // Unlike output(), this keeps the supervisor's own lines, such as the start and exit lines.
  std::vector<std::string> texts(const std::string& id) {
    std::vector<std::string> out;
    for (const runner::LogLine& line : lines(id))
      out.push_back(line.text);
    return out;
  }

  // Waits for the "status" event that shows `id` in `state`, recorded from index `from` on.
  std::size_t wait_status(const std::string& id, const std::string& state, std::size_t from = 0) {
    // Matches the raw JSON text, so it depends on "state" following "id" directly and on there
    // being no spaces: "id":"a","state":"running".
    const std::string needle = "\"id\":\"" + id + "\",\"state\":\"" + state + "\"";
    const long at = events_->wait_for(
        [&](const RecordedEvent& e) {
          return e.name == "status" && e.payload.find(needle) != std::string::npos;
        },
        from, kPatience);
    EXPECT_GE(at, 0) << "no status event " << needle;
    // Returns the index after the match. Passed as `from` to the next call, it makes that call
    // look for a later event, even for the same state. After a time-out it is the number of events
    // so far.
    return at < 0 ? events_->size() : static_cast<std::size_t>(at) + 1;
  }

  // Runs a command that ends by itself and returns its log texts.
  std::vector<std::string> run_to_end(const std::string& id, const std::string& steps,
                                      const std::string& end_state = "exited") {
    // The log is read right after the end event, so the exit line has to be in the log before that
    // event is sent. A command with an exit code other than 0 needs "failed" as its end state.
    define(id, steps);
    const auto started = supervisor_->start(id);
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().message);
    wait_status(id, end_state);
    return texts(id);
  }

  // Only where the host forgets the names of ended processes (see HostFactory).
  // Meaningful only where the host forgets the names of ended processes (see HostFactory).
  static bool process_gone(std::uint32_t pid, runner::ProcessHost& host) {
    return host.image_base_name(pid).empty();
  }

  std::shared_ptr<runner::ProcessHost> host_;
  std::shared_ptr<RecordingEventSink> events_ = std::make_shared<RecordingEventSink>();
  std::shared_ptr<runner::Supervisor> supervisor_;
  TempDir dir_;

  // Guards defs_, which the test writes and the supervisor's callback reads. Both are destroyed
  // before supervisor_, one more reason for TearDown to wait for the run threads.
  std::mutex defs_mutex_;
  std::map<std::string, catalogue::CommandDef> defs_;
};

TEST_P(SupervisorProcessSuite, LinesReachTheLogInOrderWithLineEndsHandled) {
  // Double quotes group an argument for both platforms' command-line rules.
  const auto log =
      run_to_end("a", "text \"one\\r\\ntwo\\n\" progress 3 lines 2 text \"no newline\"");
  ASSERT_GE(log.size(), 2u);
  // The first two lines hold the helper's path and a pid, which differ from run to run, so only
  // their beginnings are compared.
  EXPECT_EQ(log[0].substr(0, 3), "$ \"");
  EXPECT_TRUE(log[1].starts_with("Started \xC2\xB7 pid ")) << log[1];
  // The \r\n ends one line without leaving an empty one, the progress steps leave only their last
  // state, and the text without a newline is still logged before the exit line.
  EXPECT_THAT(std::vector(log.begin() + 2, log.end()),
              testing::ElementsAre("one", "two", "progress 3/3", "line 1", "line 2", "no newline",
                                   "Exited with code 0"));
}

TEST_P(SupervisorProcessSuite, ARunIsReadyOnceItsLineIsPrintedOrItsPortAnswers) {
  const std::string port_file = dir_.file("port");
  define("server", "listen tcp4 \"" + port_file + "\" sleep -1");
  ASSERT_TRUE(supervisor_->start("server").has_value());
  std::string port;
  // Waits for text and not just for the file, which can exist before the port is written into it.
  ASSERT_TRUE(eventually([&] {
    port = read_text_file(port_file);
    return !port.empty();
  }));
  // Through a number and back, which drops whatever follows the digits, such as a line end.
  port = std::to_string(std::stoi(port));

  // This command only sleeps. The port that makes it ready belongs to "server", so the test shows
  // that the port is what counts, not who listens on it.
  define("api", "sleep -1");
  define("web", "sleep 200 text \"\\e[32mlistening\\e[0m on 3000\\n\" sleep -1");
  {
    // Replaces the line that never matches, which define() has set; it has to happen before the
    // start.
    std::lock_guard lock(defs_mutex_);
    defs_["api"].ready_when = "port:" + port;
    // The pattern is anchored at both ends while the printed line holds colour sequences, so it
    // matches only if they are removed before the comparison.
    defs_["web"].ready_when = "line:^listening on \\d+$";
  }
  for (const char* id : {"api", "web"})
    ASSERT_TRUE(supervisor_->start(id).has_value()) << id;
  const auto ready = [&](const std::string& id) {
    // Searches from index 0, since the event may have been sent before this is called.
    return events_->wait_for(
        [&](const RecordedEvent& e) {
          return e.name == "status" &&
                 e.payload.find("\"id\":\"" + id + "\"") != std::string::npos &&
                 e.payload.find("\"ready\":true") != std::string::npos;
        },
        0, kPatience);
  };
  EXPECT_GE(ready("api"), 0);
  EXPECT_GE(ready("web"), 0);
  EXPECT_THAT(texts("api"), testing::Contains("Ready \xC2\xB7 port " + port + " answers"));
  EXPECT_THAT(texts("web"), testing::Contains("Ready"));
}

TEST_P(SupervisorProcessSuite, AChainStartsInOrderByPortAndByLine) {
  // A port that was free a moment ago, for the first of the chain to listen on.
  const std::string port_file = dir_.file("free-port");
  // The probe listens, writes its port and ends, which leaves the number free for "db". It has no
  // sleep step, so it can be run to its end.
  run_to_end("probe", "listen tcp4 \"" + port_file + "\"");
  const std::string port = std::to_string(std::stoi(read_text_file(port_file)));

  // The pause before listening keeps "db" from being ready at once, which leaves time to see the
  // other two in the waiting state.
  define("db", "sleep 300 listen-on " + port + " sleep -1");
  define("api", "sleep 300 text \"api listening\\n\" sleep -1");
  define("web", "sleep -1");
  {
    std::lock_guard lock(defs_mutex_);
    defs_["db"].ready_when = "port:" + port;
    defs_["api"].ready_when = "line:^api listening$";
    defs_["api"].start_after = {"db"};
    defs_["web"].start_after = {"api"};
  }
  // Only the last of the chain is started; the supervisor has to bring in "api" and "db" through
  // start_after.
  ASSERT_TRUE(supervisor_->start("web").has_value());
  EXPECT_EQ(supervisor_->status("api")->state, runner::RunState::waiting);
  EXPECT_EQ(supervisor_->status("web")->state, runner::RunState::waiting);

  // The index of the first status event of `id` that holds `text`.
  const auto first = [&](const std::string& id, const std::string& text) {
    return events_->wait_for(
        [&](const RecordedEvent& e) {
          return e.name == "status" &&
                 e.payload.find("\"id\":\"" + id + "\"") != std::string::npos &&
                 e.payload.find(text) != std::string::npos;
        },
        0, kPatience);
  };
  const long db_ready = first("db", "\"ready\":true");
  const long api_running = first("api", "\"state\":\"running\"");
  const long api_ready = first("api", "\"ready\":true");
  const long web_running = first("web", "\"state\":\"running\"");
  ASSERT_GE(db_ready, 0);
  ASSERT_GE(api_ready, 0);
  // These are positions in the event list, so a smaller one was sent earlier. A running event that
  // never came is -1 and fails the comparison by itself, which is why only the left sides are
  // asserted first.
  EXPECT_LT(db_ready, api_running);
  EXPECT_LT(api_ready, web_running);
  EXPECT_EQ(texts("api").front(), "Waiting for db");
  EXPECT_EQ(texts("web").front(), "Waiting for api");
  EXPECT_THAT(texts("db"), testing::Contains("Ready \xC2\xB7 port " + port + " answers"));
}

TEST_P(SupervisorProcessSuite, CutsLongLinesAndKeepsOnlyColourSequences) {
  define("long", "bytes 10000");
  define("color", "color text \"\\e]0;title\\x07tab\\there\\x08!\\n\"");
  ASSERT_TRUE(supervisor_->start("long"));
  ASSERT_TRUE(supervisor_->start("color"));
  wait_status("long", "exited");
  wait_status("color", "exited");
  // 10000 bytes without a line end become one line of 4000 characters, followed by a space and an
  // ellipsis.
  EXPECT_THAT(output("long"), testing::ElementsAre(std::string(4000, 'x') + " \xE2\x80\xA6"));
  // Colour sequences and the tab stay, while the title sequence and the backspace go:
  // "\e]0;title\x07tab\there\x08!" becomes "tab\there!".
  EXPECT_THAT(output("color"),
              testing::ElementsAre("\x1b[31mred\x1b[0m \x1b[1;32mbold green\x1b[0m",
                                   "\x1b[38;5;208morange\x1b[39m redrawn", "tab\there!"));
}

TEST_P(SupervisorProcessSuite, StandardErrorIsCapturedWithItsKind) {
  define("a", "err-lines 2 exit 4");
  ASSERT_TRUE(supervisor_->start("a"));
  wait_status("a", "failed");
  const auto log = lines("a");
  // The command, the start line, two error lines and the exit line, so the first error line is at
  // index 2.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[2].kind, runner::LogKind::err);
  EXPECT_EQ(log[2].text, "error 1");
  EXPECT_EQ(log[4].text, "Exited with code 4");
  EXPECT_EQ(supervisor_->status("a")->exit_code, 4);
}

TEST_P(SupervisorProcessSuite, OutputWrittenJustBeforeExitComesBeforeTheExitLine) {
  const auto log = run_to_end("a", "lines 3000 exit 0");
  ASSERT_EQ(log.size(), 3003u);
  EXPECT_EQ(log[2], "line 1");
  EXPECT_EQ(log[3001], "line 3000");
  EXPECT_EQ(log[3002], "Exited with code 0");
}

TEST_P(SupervisorProcessSuite, ABackgroundChildKeepsTheRunAliveUntilItEnds) {
  const std::string pid_file = dir_.file("child.pid");
  define("a", "spawn-child 1500 " + pid_file + " exit 3");
  const auto started = supervisor_->start("a");
  ASSERT_TRUE(started.has_value()) << started.error().message;
  // From the start's own event: the process may have exited by the time start() returns.
  const auto first =
      nlohmann::json::parse(events_->payloads("status").at(0))["pid"].get<std::uint32_t>();
  // Searching from 1 skips the start's own running event at index 0 and finds the second one, sent
  // when the run passes to the child.
  std::size_t at = wait_status("a", "running", 1);
  const std::uint32_t child = wait_for_pid(pid_file);
  const auto log = texts("a");
  // The child's name is looked up while it is still alive, within its 1500 ms; afterwards the host
  // may no longer know it.
  EXPECT_EQ(log.back(), "The process exited with code 3 \xC2\xB7 " + host_->image_base_name(child) +
                            " (pid " + std::to_string(child) + ") keeps running");
  auto status = supervisor_->status("a");
  EXPECT_EQ(status->state, runner::RunState::running);
  EXPECT_EQ(status->pid, child);
  EXPECT_NE(child, first);

  // The run ends only with the child, and the state follows the first process's code: 3 is not 0,
  // so it is "failed" and not "exited".
  wait_status("a", "failed", at);
  status = supervisor_->status("a");
  EXPECT_EQ(status->exit_code, 3);  // the first process's code, not the child's
  EXPECT_EQ(texts("a").back(), "Exited with code 3");
}

TEST_P(SupervisorProcessSuite, TheShellIsNamedWhenItsChildOutlivesIt) {
  const std::string pid_file = dir_.file("child.pid");
  // Two lines: the shell runs them joined with " && ", so the shell itself is the first process.
  define_command(
      "a", "\"" + GetParam().test_helper + "\" spawn-child 1500 " + pid_file + "\nexit 3", "cmd");
  ASSERT_TRUE(supervisor_->start("a"));
  const std::size_t at = wait_status("a", "running", 1);
  const std::uint32_t child = wait_for_pid(pid_file);
  const std::string keeps = texts("a").back();
  EXPECT_TRUE(keeps.starts_with("The shell exited with code 3 \xC2\xB7 ")) << keeps;
  EXPECT_TRUE(keeps.ends_with("(pid " + std::to_string(child) + ") keeps running")) << keeps;
  wait_status("a", "failed", at);
  // The 3 comes from the shell's own exit, which is reached only if the helper before the &&
  // succeeded.
  EXPECT_EQ(supervisor_->status("a")->exit_code, 3);
  EXPECT_EQ(texts("a").back(), "Exited with code 3");
}

TEST_P(SupervisorProcessSuite, StoppingATreeEndsEveryProcessInIt) {
  const std::string pid_file = dir_.file("child.pid");
  define("a", "spawn-child -1 " + pid_file + " sleep -1");
  ASSERT_TRUE(supervisor_->start("a"));
  const std::uint32_t child = wait_for_pid(pid_file);
  // The first process sleeps on after it has started the child, so the run still shows its pid and
  // not the child's.
  const std::uint32_t first = *supervisor_->status("a")->pid;
  supervisor_->stop("a");
  wait_status("a", "stopped");
  const auto log = texts("a");
  EXPECT_EQ(log[log.size() - 2], "Stopping\xE2\x80\xA6");
  EXPECT_EQ(log.back(), "Stopped");
  // Where ended processes keep their names, process_gone() cannot tell, so only the log is checked
  // there.
  if (!GetParam().keeps_ended_process_names) {
    EXPECT_TRUE(
        eventually([&] { return process_gone(child, *host_) && process_gone(first, *host_); }));
  }
}

TEST_P(SupervisorProcessSuite, APumpPassSendsOneEventWithABatchPerCommand) {
  define("a", "lines 1");
  define("b", "lines 1");
  ASSERT_TRUE(supervisor_->start("a"));
  ASSERT_TRUE(supervisor_->start("b"));
  wait_status("a", "exited");
  wait_status("b", "exited");
  // No pump thread was started, so the lines of both runs are still pending. One pass made after
  // both have ended has to send them all in a single event.
  supervisor_->pump_logs();
  const auto payloads = events_->payloads("logs");
  ASSERT_EQ(payloads.size(), 1u);
  const auto batches = nlohmann::json::parse(payloads[0]);
  ASSERT_EQ(batches.size(), 2u);
  for (const auto& batch : batches) {
    ASSERT_EQ(batch["lines"].size(), 4u);  // command, start, output, exit
    EXPECT_EQ(batch["lines"][2]["text"], "line 1");
    EXPECT_EQ(batch["lines"][2]["kind"], "o");
  }
}

TEST_P(SupervisorProcessSuite, TheLogPumpDeliversEveryLineOnceInOrder) {
  supervisor_->start_log_pump();
  define("a", "lines 2000");
  ASSERT_TRUE(supervisor_->start("a"));
  wait_status("a", "exited");
  std::vector<std::uint64_t> seqs;
  ASSERT_TRUE(eventually([&] {
    // Each try reads all events from the beginning, so the list is emptied first; otherwise lines
    // seen in an earlier try would count twice.
    seqs.clear();
    for (const std::string& payload : events_->payloads("logs")) {
      for (const auto& batch : nlohmann::json::parse(payload))
        for (const auto& line : batch["lines"])
          seqs.push_back(line["seq"].get<std::uint64_t>());
    }
    // 2000 output lines plus the command, start and exit lines. With >= a line delivered twice
    // ends the wait too, and the exact comparison below then reports it.
    return seqs.size() >= 2003;
  }));
  EXPECT_EQ(seqs.size(), 2003u);
  EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end()));
  // is_sorted accepts equal neighbours and this refuses them, so together they demand strictly
  // rising numbers.
  EXPECT_EQ(std::adjacent_find(seqs.begin(), seqs.end()), seqs.end());
}

TEST_P(SupervisorProcessSuite, AFloodKeepsTheNewestLinesAndDropsPendingInSteps) {
  const int kLines = 12000;
  const auto log = run_to_end("a", "lines " + std::to_string(kLines));
  ASSERT_EQ(log.size(), runner::kLogCapacity);
  EXPECT_EQ(log.back(), "Exited with code 0");
  EXPECT_EQ(log.front(), "line " + std::to_string(kLines - 4998));
  EXPECT_EQ(log[log.size() - 2], "line " + std::to_string(kLines));

  // Nothing was pumped: pending lost its oldest lines 500 at a time.
  std::size_t expected_pending = 0;
  // Replays the queue for the 12000 lines and the three lines of the supervisor. A line that meets
  // a full queue first removes kPendingDrop old ones and is then added, so the size falls by
  // kPendingDrop - 1.
  for (int i = 0; i < kLines + 3; ++i)
    expected_pending = expected_pending == runner::kPendingCapacity
                           ? expected_pending - runner::kPendingDrop + 1
                           : expected_pending + 1;
  supervisor_->pump_logs();
  const auto batches = nlohmann::json::parse(events_->payloads("logs").at(0));
  ASSERT_EQ(batches.size(), 1u);
  const auto& pending = batches[0]["lines"];
  EXPECT_EQ(pending.size(), expected_pending);
  EXPECT_EQ(pending.back()["text"], "Exited with code 0");
  // Lines are dropped only at the old end, so the sequence numbers of those left must follow each
  // other without a gap.
  for (std::size_t i = 1; i < pending.size(); ++i)
    ASSERT_EQ(pending[i]["seq"].get<std::uint64_t>(),
              pending[i - 1]["seq"].get<std::uint64_t>() + 1);
}

TEST_P(SupervisorProcessSuite, AMissingProgramFailsToStartWithItsName) {
  define_command("a", "no-such-program-of-ostrel --flag", "direct");
  const auto result = supervisor_->start("a");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "program not found: no-such-program-of-ostrel");
  // The failure is the only line: neither the command line nor a start line is logged when nothing
  // could be spawned. The message names the program without its arguments.
  EXPECT_THAT(texts("a"), testing::ElementsAre(
                              "Failed to start: program not found: no-such-program-of-ostrel"));
  EXPECT_EQ(supervisor_->status("a")->state, runner::RunState::failed);
}

TEST_P(SupervisorProcessSuite, AKeepAliveCommandComesBackAfterItsDelay) {
  define("a", "exit 1", /*keep_alive=*/true);
  ASSERT_TRUE(supervisor_->start("a"));
  std::size_t at = wait_status("a", "restarting");
  EXPECT_EQ(texts("a").back(), "Restarting in 2s");
  // Passing the index on matters here, because "restarting" comes twice: the wait after this one
  // must find the second, whose delay has doubled from 2 to 4 seconds.
  at = wait_status("a", "running", at);
  EXPECT_EQ(supervisor_->status("a")->restarts, 1u);
  wait_status("a", "restarting", at);
  EXPECT_EQ(texts("a").back(), "Restarting in 4s");
  // Stopped during the delay, when no process is running. The pending restart is cancelled and
  // logged by the time stop() returns, so no event is waited for.
  supervisor_->stop("a");
  EXPECT_EQ(texts("a").back(), "Auto-restart cancelled");
}

}  // namespace ostrel::fakes
