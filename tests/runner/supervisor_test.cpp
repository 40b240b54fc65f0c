// The supervisor's state machine on the fake host and virtual time: every transition, the races
// between control calls and delayed work, and the lines and events each one writes.
#include "runner/supervisor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "runner/timings.h"
#include "supervisor_fixture.h"

namespace ostrel::runner {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::SupervisorFixture;

// The bytes E2 80 A6 are the UTF-8 form of the ellipsis. Spelling them as escapes keeps the source
// in ASCII, so the comparison with the log text does not depend on the character set the compiler
// assumes.
const std::string kStopping = "Stopping\xE2\x80\xA6";

// Builds the start line expected of a captured run: pid 1000 gives "Started · pid 1000". The space
// right after \xB7 matters, because a hex digit there would be read as part of the escape. Runs in
// a terminal window have another wording, which TerminalRuns spells out.
std::string started(std::uint32_t pid) {
  return "Started \xC2\xB7 pid " + std::to_string(pid);
}

// Adds nothing to the fixture; the type exists so that these tests form a suite with its own name.
class RunControl : public SupervisorFixture {};

// The stored command holds a CR and an LF. Each becomes one space in the "$" line, hence the two
// spaces before "second line": a command of several lines still takes one log line.
TEST_F(RunControl, StartWritesTheCommandAndStartLinesAndPublishesRunning) {
  define("a", "serve --port 80\r\nsecond line");
  // Virtual time moves only when a test advances it, so the start time can be compared for
  // equality with a value read beforehand.
  const std::int64_t t0 = clock->now_ms();
  ASSERT_TRUE(supervisor->start("a").has_value());
  // Spawns are counted from 1 over the whole host, not per command. The call hands back the pid,
  // which the expected start line needs.
  const std::uint32_t pid = host->wait_for_spawn(1);

  EXPECT_THAT(log_texts("a"), ElementsAre("$ serve --port 80  second line", started(pid)));
  const CommandStatus s = status("a");
  EXPECT_EQ(s.state, RunState::running);
  EXPECT_EQ(s.pid, pid);
  EXPECT_EQ(s.started_at, t0);
  EXPECT_EQ(s.ended_at, std::nullopt);
  EXPECT_EQ(s.exit_code, std::nullopt);
  EXPECT_EQ(s.restarts, 0u);
  ASSERT_EQ(status_events("a").size(), 1u);
  EXPECT_EQ(status_events("a")[0]["state"], "running");
  EXPECT_EQ(events->tray_refreshes(), 1u);

  // The process has to be in its job and resumed by the time start returns. A process left
  // suspended would have a pid and a running record, yet execute nothing.
  const auto info = host->info(pid);
  EXPECT_TRUE(info.resumed);
  EXPECT_TRUE(info.in_job);
  EXPECT_EQ(info.mode, SpawnMode::captured);
  // The first line of the application is number 1; lines are stamped with the clock.
  EXPECT_EQ(log_lines("a").front().seq, 1u);
  EXPECT_EQ(log_lines("a").front().ts, t0);
  EXPECT_EQ(log_lines("a").front().kind, LogKind::system);
}

// A refused call must leave no trace: no record for an unknown id, and no line, event or spawn for
// an active one. Stopping counts as active, so both states are tried.
TEST_F(RunControl, RefusesUnknownAndAlreadyRunningCommandsWithoutTouchingThem) {
  EXPECT_EQ(supervisor->start("nope").error().message, "Unknown command");
  EXPECT_EQ(supervisor->restart("nope").error().message, "Unknown command");
  EXPECT_FALSE(supervisor->status("nope").has_value());

  define("a");
  ASSERT_TRUE(supervisor->start("a"));
  const auto lines_before = log_lines("a");
  const std::size_t events_before = events->size();
  EXPECT_EQ(supervisor->start("a").error().message, "Name of a is already running");

  // With this off, terminating the job leaves the process alive and the command stays in stopping,
  // which gives the second refusal a stable state to meet.
  host->terminate_ends_processes(false);
  supervisor->stop("a");
  ASSERT_EQ(status("a").state, RunState::stopping);
  const auto lines_stopping = log_lines("a");
  const std::size_t events_stopping = events->size();
  EXPECT_EQ(supervisor->start("a").error().message, "Name of a is already running");
  EXPECT_EQ(log_lines("a"), lines_stopping);
  EXPECT_EQ(events->size(), events_stopping);
  // The stop accounts for one line and one event. Since the counts were taken before the second
  // refused start, the comparisons above show that the refusal itself added nothing.
  EXPECT_EQ(lines_stopping.size(), lines_before.size() + 1);
  EXPECT_EQ(events_stopping, events_before + 1);
  EXPECT_EQ(host->spawn_count(), 1u);
}

// Each case prepares one way for a start to fail and expects the same outcome: the error returned
// to the caller, the single log line and the failed record all carry the one message. No "$" line
// is expected, so the command line must not be logged before the process is known to run.
TEST_F(RunControl, StartFailuresLeaveTheCommandFailedWithTheirMessage) {
  struct Case {
    const char* what;
    std::string command;
    std::string shell;
    // Sets up the host's failure for this case; nullptr where the command text alone makes the
    // start fail.
    std::function<void(fakes::FakeProcessHost&)> script;
    std::string message;
  };
  const Case kCases[] = {
      {"empty command", " \n ", "cmd", nullptr, "the command is empty"},
      {"missing folder", "serve", "cmd",
       [](fakes::FakeProcessHost& h) { h.set_missing_dir("/work"); }, "folder not found: /work"},
      {"missing folder, as expanded", "serve", "cmd",
       [](fakes::FakeProcessHost& h) {
         // Both variables get the same value so that "~/src" expands to /home/me/src whichever of
         // the two the platform's expansion reads.
         h.set_env("HOME", "/home/me");
         h.set_env("USERPROFILE", "/home/me");
         h.set_missing_dir("/home/me/src");
         h.set_missing_dir("/work");
       },
       "folder not found: /home/me/src"},
      {"program not found names the stored first word", "\"my tool\" --flag x", "direct",
       [](fakes::FakeProcessHost& h) {
         // A not_found error is replaced by a message naming the program. The stored text is "my
         // tool" in quotes followed by a flag, so the name is the whole quoted word without its
         // quotes, not the part up to the first space.
         h.fail_next_spawn({base::ErrorCode::not_found, "No such file (os error 2)"});
       },
       "program not found: my tool"},
      {"a missing interpreter is named, not the script's first word", "Write-Host hi", "pwsh",
       [](fakes::FakeProcessHost& h) {
         // Under a shell it is the interpreter that could not be found. Naming Write-Host here
         // would send the user looking for the wrong program.
         h.fail_next_spawn({base::ErrorCode::not_found, "No such file (os error 2)"});
       },
       kNativeFlavour == LaunchFlavour::windows ? "program not found: pwsh.exe"
                                                : "program not found: pwsh"},
      {"other creation errors keep the system text", "serve", "cmd",
       [](fakes::FakeProcessHost& h) {
         h.fail_next_spawn({base::ErrorCode::other, "Permission denied (os error 13)"});
       },
       "Permission denied (os error 13)"},
      // Where the program is executed only at resume, its failure is a start failure all the same.
      {"a program that fails to execute at resume is named", "\"my tool\" --flag x", "direct",
       [](fakes::FakeProcessHost& h) {
         // The failure arrives one step later, when the process already exists, but the caller
         // must see the same text as for a failed creation.
         h.fail_next_resume({base::ErrorCode::not_found, "No such file (os error 2)"});
       },
       "program not found: my tool"},
      {"other execution failures at resume keep the system text", "serve", "cmd",
       [](fakes::FakeProcessHost& h) {
         h.fail_next_resume({base::ErrorCode::other, "Exec format error (os error 8)"});
       },
       "Exec format error (os error 8)"},
  };
  // The counter is raised while the id is built, so inside the edit below it is one ahead: the
  // "missing folder" case has id c1 and sees n == 2, which selects /work; the expanded one has id
  // c2, sees n == 3 and gets ~/src.
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string id = "c" + std::to_string(n++);
    define(id, c.command);
    edit(id, [&](catalogue::CommandDef& d) {
      d.shell = c.shell;
      d.cwd = "/c" + std::to_string(n);  // exists
      if (std::string_view(c.what).starts_with("missing folder"))
        d.cwd = n == 2 ? "/work" : "~/src";
    });
    // Failures are armed just before the start they are meant for, since they apply to the next
    // spawn or resume on the host that all cases share.
    if (c.script)
      c.script(*host);
    // Moves time between cases, so that the end time checked below belongs to this start and not
    // to an earlier one.
    clock->advance(1000);
    const auto result = supervisor->start(id);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.message);
    const CommandStatus s = status(id);
    EXPECT_EQ(s.state, RunState::failed);
    EXPECT_EQ(s.ended_at, clock->now_ms());
    EXPECT_EQ(s.exit_code, std::nullopt);
    // Nothing ran, so there is no start time to report, although the failure does set an end time.
    EXPECT_EQ(s.started_at, std::nullopt);
    EXPECT_THAT(log_texts(id), ElementsAre("Failed to start: " + c.message));
    ASSERT_EQ(status_events(id).size(), 1u);
    EXPECT_EQ(status_events(id)[0]["state"], "failed");
  }
}

// A start that fails replaces the end time and clears the exit code, but the start time stays that
// of the last run that really began. Here the code 0 of the first run must be gone while its start
// time remains.
TEST_F(RunControl, FailedStartKeepsThePreviousStartTime) {
  define("a");
  ASSERT_TRUE(supervisor->start("a"));
  const std::int64_t first_start = clock->now_ms();
  host->exit(host->wait_for_spawn(1), 0);
  wait_status("a", "exited");
  // Without this step the first start and the failed one would share a timestamp, and an
  // overwritten start time would go unnoticed.
  clock->advance(5000);
  host->fail_next_spawn({base::ErrorCode::other, "boom"});
  ASSERT_FALSE(supervisor->start("a"));
  const CommandStatus s = status("a");
  EXPECT_EQ(s.state, RunState::failed);
  EXPECT_EQ(s.started_at, first_start);
  EXPECT_EQ(s.ended_at, clock->now_ms());
  EXPECT_EQ(s.exit_code, std::nullopt);
}

// Between creation and resume the process exists but is suspended. If the resume fails, it has to
// be killed and its job closed, or it would stay behind with no record pointing to it.
TEST_F(RunControl, ResumeFailureKillsTheProcessAndFails) {
  define("a");
  host->fail_next_resume();
  const auto result = supervisor->start("a");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Could not resume the process");
  EXPECT_EQ(status("a").state, RunState::failed);
  // The caller's message begins with a capital, while the log line carries the same words in lower
  // case after its prefix.
  EXPECT_THAT(log_texts("a"), ElementsAre("Failed to start: could not resume the process"));
  const auto info = host->info(host->wait_for_spawn(1));
  EXPECT_TRUE(info.killed);
  EXPECT_EQ(host->closed_jobs(), 1);
  EXPECT_EQ(status_events("a").size(), 1u);
}

// Exit code 1 on a run that ends by itself means failed. The recorded stop request takes
// precedence over the code, which is still kept in the record.
TEST_F(RunControl, StopOfARunningCommandEndsInStoppedWhateverTheExitCode) {
  define("a");
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t pid = host->wait_for_spawn(1);
  supervisor->stop("a");
  // Terminating the job ends the process with code 1; the watcher calls it stopped.
  std::size_t at = wait_status("a", "stopping");
  // Passing the position from the first wait makes this one search onward from there, so the two
  // waits also prove the order stopping, then stopped.
  wait_status("a", "stopped", at);
  EXPECT_THAT(log_texts("a"), ElementsAre("$ serve", started(pid), kStopping, "Stopped"));
  const CommandStatus s = status("a");
  EXPECT_EQ(s.exit_code, 1);
  EXPECT_EQ(s.pid, std::nullopt);
  EXPECT_EQ(s.ended_at, clock->now_ms());
  EXPECT_EQ(host->terminations(), 1);
}

// Repeating a stop is useful when the first termination did not take: it terminates again and
// publishes stopping again, but the log keeps a single stopping line.
TEST_F(RunControl, SecondStopTerminatesAgainWithoutALine) {
  define("a");
  host->terminate_ends_processes(false);
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t pid = host->wait_for_spawn(1);
  supervisor->stop("a");
  supervisor->stop("a");
  EXPECT_EQ(host->terminations(), 2);
  EXPECT_THAT(log_texts("a"), ElementsAre("$ serve", started(pid), kStopping));
  const auto statuses = status_events("a");
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses[1]["state"], "stopping");
  EXPECT_EQ(statuses[2]["state"], "stopping");
  // The host was told not to end processes on termination, so the test ends this one itself to let
  // the watcher finish.
  host->exit(pid, 1);
  wait_status("a", "stopped");
}

// A run without a job is still a running command. Its stop cannot terminate a job, so it launches
// taskkill, where /T takes the child processes along and /F forces the end. The expectation holds
// on every platform because the host is a fake and only records the arguments.
TEST_F(RunControl, StopWithoutAJobFallsBackToTheKillToolOnThePid) {
  define("a");
  host->fail_next_job();
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t pid = host->wait_for_spawn(1);
  EXPECT_FALSE(host->info(pid).in_job);
  supervisor->stop("a");
  wait_status("a", "stopped");
  EXPECT_THAT(host->detached_runs(),
              ElementsAre(ElementsAre("taskkill", "/PID", std::to_string(pid), "/T", "/F")));
}

// Here the job is created but the process cannot be put into it. That is no start failure: the run
// goes on as in the case without a job, and the useless job handle must not be kept open.
TEST_F(RunControl, AFailedAssignmentRunsWithoutAJob) {
  define("a");
  host->fail_next_assign();
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t pid = host->wait_for_spawn(1);
  EXPECT_FALSE(host->info(pid).in_job);
  EXPECT_EQ(host->closed_jobs(), 1);  // the job that could not take it is gone
  EXPECT_EQ(status("a").state, RunState::running);
}

TEST_F(RunControl, StopDoesNothingForInactiveOrUnknownCommands) {
  define("exited");
  // An empty command makes the start below fail, which is the quickest way to a failed record.
  define("failed", "");
  ASSERT_TRUE(supervisor->start("exited"));
  host->exit(host->wait_for_spawn(1), 0);
  wait_status("exited", "exited");
  ASSERT_FALSE(supervisor->start("failed"));
  const std::size_t events_before = events->size();
  // Whole lines are compared, with number and time, so a log that was rewritten with equal text
  // would show too.
  const auto exited_log = log_lines("exited");
  const auto failed_log = log_lines("failed");

  supervisor->stop("exited");
  supervisor->stop("failed");
  supervisor->stop("never-started");
  EXPECT_EQ(events->size(), events_before);
  EXPECT_EQ(log_lines("exited"), exited_log);
  EXPECT_EQ(log_lines("failed"), failed_log);
  // Stopping an id that has no record must not create one.
  EXPECT_FALSE(supervisor->status("never-started").has_value());
}

// The stop arrives when there is no pid and no job to terminate yet. It can only be noted in the
// record; the starting thread has to find the note once the process exists and end the tree
// itself.
TEST_F(RunControl, StopDuringCreationEndsTheNewTreeAsSoonAsItExists) {
  define("a");
  // Start blocks inside process creation from here on, so it has to run on a thread of its own.
  host->hold_spawns();
  base::Result<void> result;
  std::thread starter([&] { result = supervisor->start("a"); });
  // Stopping before the spawn is really held would hit a command that is not starting yet, and the
  // test would exercise a different path.
  ASSERT_TRUE(host->wait_for_held_spawn());
  supervisor->stop("a");
  EXPECT_EQ(status("a").state, RunState::stopping);
  host->release_spawns();
  // The result is written by the other thread; joining first makes reading it free of a data race.
  starter.join();
  EXPECT_TRUE(result.has_value());
  wait_status("a", "stopped");
  const std::uint32_t pid = host->wait_for_spawn(1);
  // The stopping line comes first because it was written while creation was held. The "$" and
  // start lines still follow, since the process did come into being and start reports success.
  EXPECT_THAT(log_texts("a"), ElementsAre(kStopping, "$ serve", started(pid), "Stopped"));
  EXPECT_TRUE(host->info(pid).ended);
  // Between the start line and the end the record never claimed to be running again.
  for (const auto& s : status_events("a"))
    EXPECT_NE(s["state"], "running");
}

// The command passes from one run to the next without an event that would let a client believe it
// is down. The end of the old run is published with state running, though its pid is already
// empty.
TEST_F(RunControl, RestartOfARunningCommandNeverPublishesStopped) {
  define("a");
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t first = host->wait_for_spawn(1);
  // Separates the two runs in time, so the end time in the third event can be told from the first
  // start.
  clock->advance(7000);
  ASSERT_TRUE(supervisor->restart("a"));
  const std::uint32_t second = host->wait_for_spawn(2);
  std::size_t at = wait_status("a", "stopping");
  at = wait_status("a", "running", at);  // the end of the first run, already running again
  wait_status("a", "running", at);       // the start of the second
  EXPECT_THAT(log_texts("a"), ElementsAre("$ serve", started(first), kStopping, "Stopped",
                                          "$ serve", started(second)));
  const auto statuses = status_events("a");
  for (const auto& s : statuses)
    EXPECT_NE(s["state"], "stopped");
  // In order: running, stopping, running with the old run's end, running with the new pid.
  ASSERT_EQ(statuses.size(), 4u);
  // The event after "Stopped" shows the old run's end and code.
  EXPECT_EQ(statuses[2]["endedAt"], clock->now_ms());
  EXPECT_EQ(statuses[2]["exitCode"], 1);
  EXPECT_EQ(statuses[2]["pid"], nullptr);
  // Only automatic restarts count; one asked for by hand leaves the counter at 0.
  EXPECT_EQ(status("a").restarts, 0u);
  EXPECT_EQ(status("a").pid, second);
}

// A restart during stopping turns the pending stop into a stop followed by a start. It returns
// success while the old process is still alive, and the new run is spawned after that process has
// ended.
TEST_F(RunControl, RestartOfAStoppingCommandWritesNoSecondStoppingLine) {
  define("a");
  // Keeps the first process alive through both calls; otherwise it could end before the restart
  // arrives.
  host->terminate_ends_processes(false);
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t first = host->wait_for_spawn(1);
  supervisor->stop("a");
  ASSERT_TRUE(supervisor->restart("a"));
  host->exit(first, 1);
  const std::uint32_t second = host->wait_for_spawn(2);
  // Events: running, stopping, stopping again, running after "Stopped", running of the new run.
  wait_status("a", "running", 4);
  EXPECT_THAT(log_texts("a"), ElementsAre("$ serve", started(first), kStopping, "Stopped",
                                          "$ serve", started(second)));
}

// With nothing to stop there is no stopping phase to wait for, so the command is running as soon
// as the call returns.
TEST_F(RunControl, RestartOfAnInactiveCommandIsAStart) {
  define("a");
  ASSERT_TRUE(supervisor->restart("a"));
  EXPECT_EQ(status("a").state, RunState::running);
  EXPECT_EQ(host->spawn_count(), 1u);
}

// The restart is promised while the definition exists, but it is looked up again when the old
// process has ended. With the definition gone there is nothing to start, so the end must be
// published as stopped and not as running.
TEST_F(RunControl, ManualRestartAfterTheDefinitionWasDeletedEndsStopped) {
  define("a");
  host->terminate_ends_processes(false);
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t pid = host->wait_for_spawn(1);
  ASSERT_TRUE(supervisor->restart("a"));
  remove_def("a");
  host->exit(pid, 1);
  wait_status("a", "stopped");
  EXPECT_EQ(host->spawn_count(), 1u);
  EXPECT_THAT(log_texts("a"), ElementsAre("$ serve", started(pid), kStopping, "Stopped"));
}

// Brings three commands into three states, running, restarting and exited, and checks that one
// call treats each by its own rule.
TEST_F(RunControl, StopAllStopsRunningCancelsRestartingAndLeavesTheRest) {
  define("run");
  define("keep", "serve", true);
  define("done");
  ASSERT_TRUE(supervisor->start("run"));
  ASSERT_TRUE(supervisor->start("keep"));
  ASSERT_TRUE(supervisor->start("done"));
  // Spawn numbers follow the start calls above: 1 is "run", 2 is "keep", 3 is "done".
  host->exit(host->wait_for_spawn(2), 1);
  host->exit(host->wait_for_spawn(3), 0);
  wait_status("keep", "restarting");
  wait_status("done", "exited");
  const auto done_log = log_lines("done");
  const std::size_t done_events = status_events("done").size();

  supervisor->stop_all();
  wait_status("run", "stopped");
  // No wait is needed for this one: cancelling a restart has no process to wait for, so the state
  // has changed when the call returns.
  EXPECT_EQ(status("keep").state, RunState::stopped);
  EXPECT_EQ(status("keep").next_restart_at, std::nullopt);
  EXPECT_EQ(log_texts("keep").back(), "Auto-restart cancelled");
  EXPECT_EQ(log_lines("done"), done_log);
  EXPECT_EQ(status_events("done").size(), done_events);

  // The cancelled restart does not happen when its delay has passed.
  advance_when_waiting(2000);
  // The spawn count is final only when no watcher is left that could still start something.
  ASSERT_TRUE(supervisor->wait_for_run_threads(std::chrono::seconds(20)));
  EXPECT_EQ(host->spawn_count(), 3u);
  EXPECT_EQ(status("keep").state, RunState::stopped);
}

// An active command keeps its record even when asked to forget it, since its watcher still has an
// end to write there. An id without a record is ignored.
TEST_F(RunControl, ForgetDropsOnlyInactiveRecords) {
  define("done");
  define("busy");
  ASSERT_TRUE(supervisor->start("done"));
  ASSERT_TRUE(supervisor->start("busy"));
  host->exit(host->wait_for_spawn(1), 0);
  wait_status("done", "exited");
  supervisor->forget("done");
  supervisor->forget("busy");
  supervisor->forget("never");
  EXPECT_FALSE(supervisor->status("done").has_value());
  EXPECT_EQ(status("busy").state, RunState::running);
  const auto logs = supervisor->logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].first, "busy");
}

TEST_F(RunControl, ToggleStartsInactiveAndStopsActiveCommands) {
  define("a");
  supervisor->toggle("a");
  EXPECT_EQ(status("a").state, RunState::running);
  supervisor->toggle("a");
  wait_status("a", "stopped");
  supervisor->toggle("unknown");  // errors are ignored
  EXPECT_FALSE(supervisor->status("unknown").has_value());
}

// Terminates the trees without the usual bookkeeping: no stopping state, line or event. The end of
// each run is still recorded by its watcher, and a pending automatic restart must not bring a
// process back.
TEST_F(RunControl, KillAllTerminatesEveryTreeWithoutPublishingAndStartsNothingAfter) {
  define("a");
  define("keep", "serve", true);
  ASSERT_TRUE(supervisor->start("a"));
  ASSERT_TRUE(supervisor->start("keep"));
  host->exit(host->wait_for_spawn(2), 1);
  wait_status("keep", "restarting");
  const std::size_t events_before = events->size();
  const auto lines_before = log_lines("a");

  host->terminate_ends_processes(false);  // so that the watcher cannot record the end yet
  supervisor->kill_all();
  EXPECT_EQ(log_lines("a"), lines_before);
  EXPECT_EQ(status("a").state, RunState::running);  // no state change of its own
  EXPECT_EQ(events->size(), events_before);
  EXPECT_EQ(host->terminations(), 1);  // the restarting command has no job left
  // The watcher of the killed run still records its end, as "Stopped".
  host->exit(host->wait_for_spawn(1), 1);
  // Searching from the count taken before the kill makes sure that the event found is a result of
  // it.
  wait_status("a", "stopped", events_before);
  // The clock has not been advanced, so this succeeds only if the thread waiting out the delay of
  // "keep" ends without that delay passing.
  ASSERT_TRUE(supervisor->wait_for_run_threads(std::chrono::seconds(20)));
  EXPECT_EQ(host->spawn_count(), 2u);
}

// --- the exit watcher ---

class ExitWatcher : public SupervisorFixture {};

// Only code 0 counts as exited; any other code, or none, means failed. Codes are printed as signed
// numbers, and a code that could not be read appears as "?".
TEST_F(ExitWatcher, ClassifiesRunsThatEndByThemselves) {
  struct Case {
    const char* what;
    std::optional<std::int32_t> code;
    RunState state;
    std::string line;
  };
  const Case kCases[] = {
      {"code 0", 0, RunState::exited, "Exited with code 0"},
      {"code 3", 3, RunState::failed, "Exited with code 3"},
      {"negative code", -1073741511, RunState::failed, "Exited with code -1073741511"},
      {"unreadable code", std::nullopt, RunState::failed, "Exited with code ?"},
  };
  std::size_t n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string id = "c" + std::to_string(n);
    define(id);
    ASSERT_TRUE(supervisor->start(id));
    // Ids count from 0 and spawns from 1, so the counter is raised here, after the id was built
    // from it.
    const std::uint32_t pid = host->wait_for_spawn(++n);
    // Gives the run a length, so an end time copied from the start would be noticed.
    clock->advance(1234);
    host->exit(pid, c.code);
    wait_status(id, state_name(c.state));
    const CommandStatus s = status(id);
    EXPECT_EQ(s.exit_code, c.code);
    EXPECT_EQ(s.pid, std::nullopt);
    EXPECT_EQ(s.ended_at, clock->now_ms());
    EXPECT_EQ(log_texts(id).back(), c.line);
  }
}

TEST_F(ExitWatcher, AnExitWithAKnownMeaningIsExplainedUntilTheNextStart) {
#ifdef _WIN32
  // Exit codes are held as signed 32-bit values, so this status is stored and printed as
  // -1073741819.
  const std::int32_t crash = static_cast<std::int32_t>(0xC0000005u);
  const std::string crash_reason = "Ended by STATUS_ACCESS_VIOLATION (access violation)";
#else
  // The code that shells report for a death by signal is 128 plus its number: 128 + 11 = 139 for
  // SIGSEGV.
  const std::int32_t crash = 128 + 11;
  const std::string crash_reason = "Ended by signal SIGSEGV (segmentation fault)";
#endif
  define("a");
  ASSERT_TRUE(supervisor->start("a"));
  host->exit(host->wait_for_spawn(1), crash);
  wait_status("a", "failed");
  const auto texts = log_texts("a");
  // The plain exit line stays, and the explanation follows as a line of its own.
  EXPECT_EQ(std::vector(texts.end() - 2, texts.end()),
            (std::vector<std::string>{"Exited with code " + std::to_string(crash), crash_reason}));
  EXPECT_EQ(status("a").exit_reason, crash_reason);
  // Looks in the raw JSON text, so the key under which clients receive the reason is checked along
  // with the value.
  EXPECT_NE(events->payloads("status").back().find("\"exitReason\":\"" + crash_reason + "\""),
            std::string::npos);

  // A new run forgets it; a stop explains nothing, whatever the code.
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t second = host->wait_for_spawn(2);
  // Cleared by the start itself; otherwise a running command would still show why its previous run
  // ended.
  EXPECT_EQ(status("a").exit_reason, std::nullopt);
  supervisor->stop("a");
  host->exit(second, crash);
  wait_status("a", "stopped");
  EXPECT_EQ(log_texts("a").back(), "Stopped");
  EXPECT_EQ(status("a").exit_reason, std::nullopt);
}

#ifndef _WIN32
// 128 + 9 = 137 is SIGKILL, whose general explanation would not tell the user why it was sent.
// When the host reports a kill for lack of memory, that reason takes its place in the log and in
// the record.
TEST_F(ExitWatcher, AKillForLackOfMemorySaysSoInsteadOfTheSignal) {
  host->report_oom_kills(true);
  define("a");
  ASSERT_TRUE(supervisor->start("a"));
  host->exit(host->wait_for_spawn(1), 128 + 9);
  wait_status("a", "failed");
  EXPECT_EQ(log_texts("a").back(), "Killed by the system: out of memory");
  EXPECT_EQ(status("a").exit_reason, "Killed by the system: out of memory");
}
#endif

// A shell may exit and leave the server it launched behind. The command then stays running under
// the pid of the first remaining process, and the exit code of the shell is kept until the whole
// tree is gone. Each case checks how the remaining processes are described in the one
// announcement.
TEST_F(ExitWatcher, KeepsTheCommandRunningWhileItsTreeLives) {
  struct Case {
    const char* what;
    std::string shell;
    std::vector<std::string> children;
    // "{k}" stands for the pid of child k, which is known only once the host has created it. In
    // the three-child case the line names the first and counts the others: "a (pid ...) and 2
    // more".
    std::string line;
  };
  const Case kCases[] = {
      {"one child of the shell",
       "cmd",
       {"server"},
       "The shell exited with code 0 \xC2\xB7 server (pid {0}) keeps running"},
      {"three children of a direct process",
       "direct",
       {"a", "b", "c"},
       "The process exited with code 0 \xC2\xB7 a (pid {0}) and 2 more keeps running"},
      {"a child without a readable name",
       "pwsh",
       {""},
       "The shell exited with code 0 \xC2\xB7 pid {0} keeps running"},
      {"console hosts do not count",
       "cmd",
       {"conhost.exe", "worker"},
       "The shell exited with code 0 \xC2\xB7 worker (pid {1}) keeps running"},
  };
  std::size_t n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string id = "c" + std::to_string(n);
    define(id);
    edit(id, [&](catalogue::CommandDef& d) { d.shell = c.shell; });
    ASSERT_TRUE(supervisor->start(id));
    const std::uint32_t pid = host->wait_for_spawn(++n);
    std::vector<std::uint32_t> kids;
    for (const std::string& name : c.children)
      kids.push_back(host->add_child(pid, name));
    std::string expected = c.line;
    for (std::size_t k = 0; k < kids.size(); ++k) {
      const std::string mark = "{" + std::to_string(k) + "}";
      if (auto at = expected.find(mark); at != std::string::npos)
        expected.replace(at, mark.size(), std::to_string(kids[k]));
    }
    // Taken before the exit, so the wait below cannot be satisfied by the running event of the
    // start.
    const std::size_t from = events->size();
    host->exit(pid, 0);
    // Still running, now with the pid of the first remaining process.
    wait_status(id, "running", from);
    EXPECT_EQ(log_texts(id).back(), expected);
    // A console host belongs to the console, not to the user's program, so the fourth case reports
    // its second child.
    const std::uint32_t first_real = c.children[0] == "conhost.exe" ? kids[1] : kids[0];
    EXPECT_EQ(status(id).pid, first_real);

    // Polled every 400 ms; the announcement is not repeated while the tree changes.
    if (std::count(c.children.begin(), c.children.end(), "conhost.exe") + 1 <
        static_cast<std::ptrdiff_t>(kids.size())) {  // another real process is left
      // Of the four cases the three-child one gets here: 0 + 1 < 3 holds, whereas the console host
      // case has 1 + 1 < 2.
      host->exit(kids.back(), 0);
      advance_when_waiting(kTreePollMs);
      // A new sleeper on the clock shows that the poll found the tree alive, so the checks that
      // follow concern a watcher still in this phase.
      ASSERT_TRUE(clock->wait_for_waiters(1));  // it looked again and sleeps once more
    }
    // The children end with 9 so that their code cannot be mistaken for the shell's 0. A child
    // that ended above is simply told again.
    for (std::uint32_t kid : kids)
      host->exit(kid, 9);
    // The end of a child wakes nobody; the watcher notices it at its next poll, which needs
    // virtual time to pass.
    advance_when_waiting(kTreePollMs);
    wait_status(id, "exited", from);
    EXPECT_EQ(status(id).exit_code, 0);  // the shell's code, not the children's
    EXPECT_EQ(log_texts(id).back(), "Exited with code 0");
    const auto texts = log_texts(id);
    // The announcement must appear once per run however often the tree was polled or changed.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.ends_with("keeps running"); }),
              1);
  }
}

// The shell has already gone when the stop comes, so ending its pid would achieve nothing. The
// children must be reached through the job.
TEST_F(ExitWatcher, StopDuringTheTreePhaseEndsTheWholeTreeAsStopped) {
  define("a");
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t pid = host->wait_for_spawn(1);
  const std::uint32_t kid = host->add_child(pid, "server");
  host->exit(pid, 0);
  // Event 0 is the running of the start; searching from 1 finds the one that announces the tree
  // phase.
  wait_status("a", "running", 1);
  supervisor->stop("a");
  EXPECT_TRUE(host->info(kid).ended);
  advance_when_waiting(kTreePollMs);
  wait_status("a", "stopped");
  EXPECT_EQ(log_texts("a").back(), "Stopped");
  // The state follows the stop request, but the code remains that of the shell, which had exited
  // with 0 beforehand.
  EXPECT_EQ(status("a").exit_code, 0);
  EXPECT_THAT(host->live_pids(), IsEmpty());
}

// Once a stop was requested, saying that something keeps running would only confuse. The watcher
// still waits for the tree and publishes the state, but the record stays in stopping with the pid
// it had.
TEST_F(ExitWatcher, NoTreeAnnouncementAfterAStopRequest) {
  define("a");
  host->terminate_ends_processes(false);
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t pid = host->wait_for_spawn(1);
  const std::uint32_t kid = host->add_child(pid, "server");
  supervisor->stop("a");
  const std::size_t from = events->size();
  host->exit(pid, 1);
  wait_status("a", "stopping", from);  // published, but no line and no pid change
  EXPECT_EQ(log_texts("a").back(), kStopping);
  EXPECT_EQ(status("a").pid, pid);
  host->exit(kid, 1);
  advance_when_waiting(kTreePollMs);
  wait_status("a", "stopped", from);
}

// There is no further wait before the count is read, so the job has to be closed before the exited
// event goes out.
TEST_F(ExitWatcher, ReleasesTheJobWhenTheRunEnds) {
  define("a");
  ASSERT_TRUE(supervisor->start("a"));
  host->exit(host->wait_for_spawn(1), 0);
  wait_status("a", "exited");
  EXPECT_EQ(host->closed_jobs(), 1);
}

// A process can end while something else still holds its pipes open, so the readers may not
// finish. The watcher gives them a limited time and then writes the exit line regardless. The
// readers live on, which is why a line can appear after the exit line.
TEST_F(ExitWatcher, WaitsOnePointFiveSecondsForReadersThenWritesTheExitLine) {
  define("a");
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t pid = host->wait_for_spawn(1);
  host->write_out(pid, "before exit\n");
  // Ensures that the reader has the text before the exit, so its place in the log does not depend
  // on thread timing.
  ASSERT_TRUE(host->wait_for_output_taken(pid));
  host->exit(pid, 0, /*keep_pipes=*/true);
  // The readers are still busy: the watcher drains, on virtual time.
  ASSERT_TRUE(clock->wait_for_waiters(1));
  // One millisecond short of the limit the run must still count as running; the next advance
  // completes it.
  clock->advance(kDrainMs - 1);
  EXPECT_EQ(status("a").state, RunState::running);
  clock->advance(1);
  wait_status("a", "exited");
  host->write_out(pid, "after the deadline\n");
  // Closing the pipes lets the readers end. Waiting for the threads afterwards guarantees that the
  // late line is in the log when it is read.
  host->close_pipes(pid);
  ASSERT_TRUE(supervisor->wait_for_run_threads(std::chrono::seconds(20)));
  EXPECT_THAT(log_texts("a"), ElementsAre("$ serve", started(pid), "before exit",
                                          "Exited with code 0", "after the deadline"));
}

// Follows one command through seven quick failures. Each round checks the announced delay, that
// the restart happens exactly when it has passed, and that the counter rises with the new run and
// not with the failure.
TEST_F(ExitWatcher, KeepAliveBacksOffAndCountsRestarts) {
  define("a", "serve", true);
  ASSERT_TRUE(supervisor->start("a"));
  // The delay doubles from 2 s and is capped: the sixth would be 64 s and becomes 60, and it stays
  // there.
  const std::int64_t kDelays[] = {2, 4, 8, 16, 32, 60, 60};
  std::size_t from = 0;
  std::uint32_t restarts = 0;
  for (std::int64_t delay : kDelays) {
    SCOPED_TRACE(delay);
    const std::uint32_t pid = host->wait_for_spawn(restarts + 1);
    // A short uptime, well below the one that would begin the series again.
    clock->advance(100);
    host->exit(pid, 1);
    from = wait_status("a", "restarting", from);
    const std::int64_t ended = clock->now_ms();
    CommandStatus s = status("a");
    EXPECT_EQ(s.next_restart_at, ended + delay * 1000);
    EXPECT_EQ(s.restarts, restarts);
    EXPECT_EQ(s.exit_code, 1);
    EXPECT_EQ(s.pid, std::nullopt);
    const auto texts = log_texts("a");
    EXPECT_THAT(std::vector(texts.end() - 2, texts.end()),
                ElementsAre("Exited with code 1", "Restarting in " + std::to_string(delay) + "s"));

    // Time may only move once the watcher sleeps on the clock; an advance made earlier would not
    // count towards its delay.
    advance_when_waiting(delay * 1000 - 1);
    EXPECT_EQ(status("a").state, RunState::restarting);  // not a millisecond early
    clock->advance(1);
    // The position is carried from round to round, since the same two states repeat and an old
    // event would satisfy the wait at once.
    from = wait_status("a", "running", from);
    ++restarts;
    s = status("a");
    EXPECT_EQ(s.restarts, restarts);
    EXPECT_EQ(s.next_restart_at, std::nullopt);
    EXPECT_EQ(s.started_at, clock->now_ms());
  }
}

// The length of a run decides whether its failure continues the series. After delays of 2, 4 and 8
// s, a run one millisecond too short gets the fourth delay, 16 s, and one of exactly the limit
// starts over at 2 s.
TEST_F(ExitWatcher, ARunOfThirtySecondsStartsTheSeriesAgain) {
  define("a", "serve", true);
  ASSERT_TRUE(supervisor->start("a"));
  std::size_t from = 0;
  // Three quick failures: 2, 4, 8 s.
  for (std::uint32_t i = 0; i < 3; ++i) {
    host->exit(host->wait_for_spawn(i + 1), 1);
    from = wait_status("a", "restarting", from);
    advance_when_waiting(keep_alive_delay_s(i) * 1000);
    from = wait_status("a", "running", from);
  }
  // 29.999 s is not enough, 30 s is.
  clock->advance(kUptimeResetMs - 1);
  host->exit(host->wait_for_spawn(4), 1);
  from = wait_status("a", "restarting", from);
  EXPECT_EQ(log_texts("a").back(), "Restarting in 16s");
  advance_when_waiting(16'000);
  from = wait_status("a", "running", from);
  clock->advance(kUptimeResetMs);
  // Code 0 is used on purpose: keep-alive restarts a command after a clean exit as well.
  host->exit(host->wait_for_spawn(5), 0);
  from = wait_status("a", "restarting", from);
  EXPECT_EQ(log_texts("a").back(), "Restarting in 2s");
  // Three restarts in the loop and one after the 16 s. Beginning the series again resets the
  // delay, not this counter.
  EXPECT_EQ(status("a").restarts, 4u);
}

// A failed creation is not treated like a run that failed: no further delay is announced, and the
// command stays failed until someone starts it.
TEST_F(ExitWatcher, AFailedKeepAliveStartEndsTheSeriesInFailed) {
  define("a", "serve", true);
  ASSERT_TRUE(supervisor->start("a"));
  host->exit(host->wait_for_spawn(1), 1);
  std::size_t from = wait_status("a", "restarting");
  // Armed after the first run has started, so it hits the automatic restart.
  host->fail_next_spawn({base::ErrorCode::other, "out of handles (os error 4)"});
  advance_when_waiting(2000);
  wait_status("a", "failed", from);
  EXPECT_EQ(log_texts("a").back(), "Failed to start: out of handles (os error 4)");
  ASSERT_TRUE(supervisor->wait_for_run_threads(std::chrono::seconds(20)));
  EXPECT_EQ(status("a").state, RunState::failed);
  EXPECT_EQ(host->spawn_count(), 1u);
}

// Two watchers exist for a while: the old one sleeping out its delay and the one of the run
// started by hand. The old one has to recognise on waking that the record belongs to a newer run,
// or it would start a second process.
TEST_F(ExitWatcher, AStartDuringTheDelayWinsOverTheStaleWatcher) {
  define("a", "serve", true);
  ASSERT_TRUE(supervisor->start("a"));
  host->exit(host->wait_for_spawn(1), 1);
  wait_status("a", "restarting");
  // Half of the 2 s delay; the old watcher is still asleep when the start comes.
  advance_when_waiting(1000);
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t second = host->wait_for_spawn(2);
  const auto lines = log_lines("a");
  // The start takes over silently, without the line that a stop would write for the cancelled
  // restart.
  EXPECT_EQ(lines.back().text, started(second));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const LogLine& l) { return l.text == "Auto-restart cancelled"; }),
            0);
  EXPECT_EQ(status("a").restarts, 0u);

  // The old watcher wakes, finds a newer run and leaves it alone.
  const std::size_t from = events->size();
  // Completes the old 2 s delay.
  advance_when_waiting(1000);
  // Goes far beyond any keep-alive delay, so a restart that was merely postponed would show up as
  // a third spawn.
  clock->advance(60'000);
  // The only thread left is the new run's (its watcher and two readers).
  host->exit(second, 0);
  wait_status("a", "restarting", from);
  EXPECT_EQ(host->spawn_count(), 2u);
  EXPECT_EQ(status("a").restarts, 0u);
  EXPECT_EQ(log_texts("a").back(), "Restarting in 2s");  // the new run's own series
}

// The state changes at once, while the sleeping watcher may wake later. It must then find the
// restart cancelled and add neither a spawn nor a line.
TEST_F(ExitWatcher, AStopDuringTheDelayCancelsTheRestart) {
  define("a", "serve", true);
  ASSERT_TRUE(supervisor->start("a"));
  host->exit(host->wait_for_spawn(1), 1);
  std::size_t from = wait_status("a", "restarting");
  supervisor->stop("a");
  wait_status("a", "stopped", from);
  EXPECT_EQ(log_texts("a").back(), "Auto-restart cancelled");
  advance_when_waiting(2000);
  ASSERT_TRUE(supervisor->wait_for_run_threads(std::chrono::seconds(20)));
  EXPECT_EQ(host->spawn_count(), 1u);
  EXPECT_EQ(log_texts("a").back(), "Auto-restart cancelled");

  // Starting it by hand begins a new series at 2 s.
  ASSERT_TRUE(supervisor->start("a"));
  host->exit(host->wait_for_spawn(2), 1);
  // Starts past the first restarting event, so this finds the one caused by the second run.
  wait_status("a", "restarting", from);
  EXPECT_EQ(log_texts("a").back(), "Restarting in 2s");
}

// Neither the setting nor the command text is fixed when the run starts. The watcher reads the
// definition at the exit to decide on a restart, and the restart launches the text as it is then.
TEST_F(ExitWatcher, KeepAliveFollowsTheDefinitionAtEachExit) {
  define("a", "serve", true);
  ASSERT_TRUE(supervisor->start("a"));
  edit("a", [](catalogue::CommandDef& d) { d.auto_restart = false; });
  host->exit(host->wait_for_spawn(1), 1);
  wait_status("a", "failed");
  EXPECT_EQ(log_texts("a").back(), "Exited with code 1");

  // A restart picks up the edited command text.
  edit("a", [](catalogue::CommandDef& d) {
    d.auto_restart = true;
    d.command = "serve --new";
  });
  ASSERT_TRUE(supervisor->start("a"));
  host->exit(host->wait_for_spawn(2), 1);
  std::size_t from = wait_status("a", "restarting");
  advance_when_waiting(2000);
  wait_status("a", "running", from);
  // The start line is the last one, so the command line is the one before it.
  EXPECT_EQ(log_texts("a")[log_texts("a").size() - 2], "$ serve --new");
}

// The delay is announced while the definition still exists. When it has passed the lookup finds
// nothing, and the command must not remain in restarting for good, so it ends as stopped.
TEST_F(ExitWatcher, ADeletedCommandIsNotRestarted) {
  define("a", "serve", true);
  ASSERT_TRUE(supervisor->start("a"));
  host->exit(host->wait_for_spawn(1), 1);
  std::size_t from = wait_status("a", "restarting");
  remove_def("a");
  advance_when_waiting(2000);
  wait_status("a", "stopped", from);
  ASSERT_TRUE(supervisor->wait_for_run_threads(std::chrono::seconds(20)));
  EXPECT_EQ(host->spawn_count(), 1u);
}

// --- output capture ---

class Output : public SupervisorFixture {};

// Covers what turns raw bytes into lines: "tw" and "o" from separate reads are joined, CR LF ends
// a line as LF does, and of "10%\r20%\r30%" only the last rewrite is kept. Colour sequences
// survive, while the erase-line sequence is removed.
TEST_F(Output, ReadersAppendCleanLinesInOrderAcrossReads) {
  define("a");
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t pid = host->wait_for_spawn(1);
  host->write_out(pid, "one\r\ntw");
  // An interrupted read is neither data nor the end of the pipe; the reader has to try again or
  // the rest of the output would be lost.
  host->interrupt_next_read(pid);
  host->write_out(pid, "o\n10%\r20%\r30%\n\x1b[31mred\x1b[0m\x1b[2K\n");
  // Text without a final newline is written when the pipe ends, still ahead of the exit line.
  host->write_out(pid, "no newline at the end");
  host->exit(pid, 0);
  wait_status("a", "exited");
  EXPECT_THAT(log_texts("a"),
              ElementsAre("$ serve", started(pid), "one", "two", "30%", "\x1b[31mred\x1b[0m",
                          "no newline at the end", "Exited with code 0"));
}

TEST_F(Output, LinesStayWholeAndInOrderAsReadsGrowAndShrink) {
  // A flood is read in small steps first, then large ones, then small again once it ebbs: lines
  // cut by any of those read boundaries come out whole.
  auto numbered = [](int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) {
      std::string line = "L" + std::to_string(i);
      // Each line is padded to 79 characters plus the newline, so 1000 of them make 80,000 bytes.
      // The number at the front reveals lines that were lost, swapped or cut.
      text += line + std::string(79 - line.size(), '.') + "\n";
    }
    return text;
  };
  define("a");
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t pid = host->wait_for_spawn(1);
  host->write_out(pid, numbered(0, 1000));
  host->write_out(pid, "ebb\n");
  host->write_out(pid, numbered(1000, 1000));
  host->exit(pid, 0);
  wait_status("a", "exited");
  const std::vector<std::string> texts = log_texts("a");
  // The "$" line, the start line, 2000 numbered lines, "ebb" and the exit line.
  ASSERT_EQ(texts.size(), 2004u);
  std::string joined;
  // Leaves out the two start lines and the exit line, so what remains must equal the text written,
  // byte for byte.
  for (std::size_t i = 2; i + 1 < texts.size(); ++i)
    joined += texts[i] + "\n";
  EXPECT_EQ(joined, numbered(0, 1000) + "ebb\n" + numbered(1000, 1000));
}

TEST_F(Output, StandardErrorLinesHaveTheirOwnKind) {
  define("a");
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t pid = host->wait_for_spawn(1);
  host->write_err(pid, "oops\n");
  host->exit(pid, 2);
  wait_status("a", "failed");
  const auto lines = log_lines("a");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].text, "oops");
  EXPECT_EQ(lines[2].kind, LogKind::err);
}

// The reader outlives the record here. A line arriving for a forgotten command must not bring the
// record back.
TEST_F(Output, LinesOfADeletedCommandAreDropped) {
  define("a");
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t pid = host->wait_for_spawn(1);
  host->exit(pid, 0, /*keep_pipes=*/true);
  // The pipes are still open, so the exit is recorded only after the drain time; before that the
  // command is active and forget would have no effect.
  advance_when_waiting(kDrainMs);
  wait_status("a", "exited");
  supervisor->forget("a");
  host->write_out(pid, "late\n");
  host->close_pipes(pid);
  ASSERT_TRUE(supervisor->wait_for_run_threads(std::chrono::seconds(20)));
  EXPECT_TRUE(supervisor->logs().empty());
}

// Calls the pump by hand, without its thread or timer. Lines of several commands travel in one
// event, grouped by command, and each line is sent once.
TEST_F(Output, ThePumpSendsOneEventWithOneBatchPerCommand) {
  define("a");
  define("b");
  ASSERT_TRUE(supervisor->start("a"));
  ASSERT_TRUE(supervisor->start("b"));
  supervisor->pump_logs();
  ASSERT_EQ(events->payloads("logs").size(), 1u);
  const auto first = nlohmann::json::parse(events->payloads("logs")[0]);
  ASSERT_EQ(first.size(), 2u);
  for (const auto& batch : first) {
    ASSERT_EQ(batch["lines"].size(), 2u);
    EXPECT_LT(batch["lines"][0]["seq"], batch["lines"][1]["seq"]);
    EXPECT_EQ(batch["lines"][0]["kind"], "s");
  }
  // Nothing new: no event.
  supervisor->pump_logs();
  EXPECT_EQ(events->payloads("logs").size(), 1u);

  supervisor->stop("a");
  wait_status("a", "stopped");
  supervisor->pump_logs();
  const auto second = nlohmann::json::parse(events->payloads("logs")[1]);
  // Only commands with new lines get a batch, so "b" is absent.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]["id"], "a");
  EXPECT_EQ(second[0]["lines"].size(), 2u);  // "Stopping…", "Stopped"
}

// The pump must cost nothing while idle: it sets a timer only after a line has come. Ticks
// nevertheless keep to a fixed cadence, so a line is sent at the end of the running interval and
// not a whole interval after it was printed.
TEST_F(Output, ThePumpSleepsUntilALineComesAndSendsOnTheNextTickOnlyWhatIsNew) {
  define("a");
  define("b");
  ASSERT_TRUE(supervisor->start("a"));
  ASSERT_TRUE(supervisor->start("b"));
  const std::uint32_t a = host->wait_for_spawn(1);
  const std::uint32_t b = host->wait_for_spawn(2);
  // Sends what the two starts left pending, so the pump thread begins with nothing to do.
  supervisor->pump_logs();  // the start lines
  events->clear();

  supervisor->start_log_pump();
  // Nothing pending: no timer, however long nothing happens.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // No waiter on the clock means that the pump sleeps without a timer, woken by a line and not by
  // time.
  EXPECT_EQ(clock->waiters(), 0);
  clock->advance(10 * kLogPumpIntervalMs);
  EXPECT_EQ(clock->waiters(), 0);
  EXPECT_THAT(events->payloads("logs"), IsEmpty());

  // Two commands print within one interval: one event on the next tick, with both.
  host->write_out(a, "from a\n");
  host->write_err(b, "from b\n");
  // Both lines have to be taken in before time moves, or one of them could miss this tick and end
  // up in a second event.
  ASSERT_TRUE(host->wait_for_output_taken(a));
  ASSERT_TRUE(host->wait_for_output_taken(b));
  // The pump wakes on the first line and only then sets its timer: time moved on before that
  // would not count towards it.
  ASSERT_TRUE(clock->wait_for_waiters(1));
  // Just short of the tick nothing may be sent yet, even though both lines are ready.
  clock->advance(kLogPumpIntervalMs - 1);
  EXPECT_THAT(events->payloads("logs"), IsEmpty());
  clock->advance(1);
  ASSERT_GE(events->wait_for([](const fakes::RecordedEvent& e) { return e.name == "logs"; }), 0);
  const auto batches = nlohmann::json::parse(events->payloads("logs").at(0));
  ASSERT_EQ(batches.size(), 2u);
  for (const auto& batch : batches) {
    ASSERT_EQ(batch["lines"].size(), 1u);
    EXPECT_EQ(batch["lines"][0]["text"], batch["id"] == "a" ? "from a" : "from b");
    EXPECT_EQ(batch["lines"][0]["kind"], batch["id"] == "a" ? "o" : "e");
  }
  // The next tick has a pass too (it packs the logs gone quiet); it finds nothing new: no event,
  // and the pump sleeps without a timer again.
  ASSERT_TRUE(clock->wait_for_waiters(1));
  clock->advance(kLogPumpIntervalMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(clock->waiters(), 0);
  EXPECT_EQ(events->payloads("logs").size(), 1u);

  // A line in the middle of an interval goes out at its end, on the same cadence.
  clock->advance(kLogPumpIntervalMs / 2);
  // Written half an interval after the last tick. The two advances below add up to the other half,
  // so the event is due at the cadence and not half an interval later.
  host->write_out(a, "later\n");
  ASSERT_TRUE(host->wait_for_output_taken(a));
  ASSERT_TRUE(clock->wait_for_waiters(1));
  clock->advance(kLogPumpIntervalMs / 2 - 1);
  EXPECT_EQ(events->payloads("logs").size(), 1u);
  // Remembers how many events there were, so the wait cannot be satisfied by the first logs event.
  const std::size_t seen = events->size();
  clock->advance(1);
  ASSERT_GE(events->wait_for([](const fakes::RecordedEvent& e) { return e.name == "logs"; }, seen),
            0);
  const auto later = nlohmann::json::parse(events->payloads("logs").at(1));
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0]["lines"][0]["text"], "later");
}

// Clearing covers lines not yet sent as well, otherwise the next pump would bring back what the
// user has just removed. Numbers go on, so a client can still order lines by them.
TEST_F(Output, ClearingDropsLogAndPendingButNotTheNumbering) {
  define("a");
  ASSERT_TRUE(supervisor->start("a"));
  const std::uint32_t pid = host->wait_for_spawn(1);
  supervisor->clear_logs("a");
  supervisor->clear_logs("unknown");
  EXPECT_THAT(log_texts("a"), IsEmpty());
  supervisor->pump_logs();
  EXPECT_THAT(events->payloads("logs"), IsEmpty());
  EXPECT_EQ(status("a").state, RunState::running);

  host->write_out(pid, "fresh\n");
  host->exit(pid, 0);
  wait_status("a", "exited");
  const auto lines = log_lines("a");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "fresh");
  EXPECT_EQ(lines[0].seq, 3u);  // after "$ serve" (1) and "Started" (2)
}

// The counter belongs to the supervisor, not to a command or a run. Numbers therefore rise within
// each log, also across a restart, and no two lines share one.
TEST_F(Output, LinesOfTwoCommandsShareOneIncreasingNumbering) {
  define("a");
  define("b");
  ASSERT_TRUE(supervisor->start("a"));
  ASSERT_TRUE(supervisor->start("b"));
  ASSERT_TRUE(supervisor->restart("a"));
  // Events 0 to 2 are the start of "a", the start of "b" and the stopping of "a"; the search
  // begins after them.
  wait_status("a", "running", 3);
  std::vector<std::uint64_t> all;
  for (const auto& id : {"a", "b"}) {
    const auto lines = log_lines(id);
    for (std::size_t i = 1; i < lines.size(); ++i)
      EXPECT_LT(lines[i - 1].seq, lines[i].seq);
    for (const auto& l : lines)
      all.push_back(l.seq);
  }
  // Sorting puts equal numbers next to each other, which is what adjacent_find needs to detect a
  // repeat.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all.front(), 1u);
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());  // no number twice
}

// --- terminal runs ---

class TerminalRuns : public SupervisorFixture {};

// The process is supervised like any other, but its output is not captured, so the log holds
// system lines only. With no reader to drain, the exit is recorded without advancing the clock.
TEST_F(TerminalRuns, RunInAConsoleOfTheirOwnWithoutReaders) {
  define("t").in_terminal = true;
  ASSERT_TRUE(supervisor->start("t"));
  const std::uint32_t pid = host->wait_for_spawn(1);
  EXPECT_EQ(host->info(pid).mode, SpawnMode::terminal_supervised);
  EXPECT_THAT(log_texts("t"), ElementsAre("$ serve", "Started in a terminal window \xC2\xB7 pid " +
                                                         std::to_string(pid)));
  // No readers: the drain ends at once, with no time passing.
  host->exit(pid, 0);
  wait_status("t", "exited");
  EXPECT_EQ(log_texts("t").back(), "Exited with code 0");
}

// The copy belongs to the user: it has no job, no record, no log lines and no events, and it may
// run next to the supervised one. Errors go back to the caller alone.
TEST_F(TerminalRuns, HandOffStartsAnUnsupervisedCopy) {
  define("a");
  define("empty", "  ");
  EXPECT_EQ(supervisor->open_in_terminal("nope").error().message, "Unknown command");
  EXPECT_EQ(supervisor->open_in_terminal("empty").error().message, "the command is empty");
  host->fail_next_spawn({base::ErrorCode::not_found, "No such file (os error 2)"});
  // The system's text is passed on unchanged, whereas start would turn the same error into
  // "program not found".
  EXPECT_EQ(supervisor->open_in_terminal("a").error().message, "No such file (os error 2)");

  ASSERT_TRUE(supervisor->start("a"));
  const auto log_before = log_lines("a");
  const std::size_t events_before = events->size();
  ASSERT_TRUE(supervisor->open_in_terminal("a"));
  // The failed attempt above is not counted: the supervised run is spawn 1 and the copy is spawn
  // 2.
  const std::uint32_t copy = host->wait_for_spawn(2);
  EXPECT_EQ(host->info(copy).mode, SpawnMode::console_handoff);
  EXPECT_FALSE(host->info(copy).in_job);
  EXPECT_EQ(log_lines("a"), log_before);
  EXPECT_EQ(events->size(), events_before);
  EXPECT_EQ(status("a").pid, host->wait_for_spawn(1));
  // Even the refused hand-off must not leave a record behind.
  EXPECT_FALSE(supervisor->status("empty").has_value());

  // Stopping everything leaves the copy alone.
  supervisor->stop_all();
  wait_status("a", "stopped");
  EXPECT_FALSE(host->info(copy).ended);
  host->exit(copy, 0);
}

// The tray shows the same states as the events, so a status published without a refresh would
// leave it out of date.
TEST_F(RunControl, EveryStatusEventComesWithATrayRefresh) {
  define("a");
  ASSERT_TRUE(supervisor->start("a"));
  supervisor->stop("a");
  wait_status("a", "stopped");
  // The run's threads must be finished before counting, or a refresh belonging to the last event
  // could still be on its way.
  ASSERT_TRUE(supervisor->wait_for_run_threads(std::chrono::seconds(20)));
  EXPECT_EQ(events->tray_refreshes(), status_events("a").size());
}

}  // namespace
}  // namespace ostrel::runner
