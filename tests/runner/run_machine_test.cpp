// Every cell of the supervisor's transition table, on virtual time: a record in each state meets
// each event, and the test compares the record's new state, the lines written and what the
// supervisor is asked to do afterwards.
#include "runner/run_machine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/manual_clock.h"

namespace ostrel::runner {
namespace {

using E = RunEvent;
using S = RunState;

// The token that put() stores in the record and input() gives to events. While the two agree, an
// event belongs to the current run; describe() reports a record with another one as "new-token".
constexpr std::uint64_t kToken = 500;
const std::string kStopping = "Stopping\xE2\x80\xA6";

// Does nothing by itself. The tests need two handles that can be told apart by address, the one a
// record already holds and the one a spawn brings.
class TestJob final : public Job {};

// One expectation: a record in state `from` meets `event`, ends in state `to` and has written
// exactly `lines`. An empty list means that the event must stay silent in the log.
struct Cell {
  RunEvent event;
  RunState from;
  RunState to;
  std::vector<std::string> lines;
  // What follows, then what is left in the record: see describe().
  std::string after;
};

// put() prepares the record "a", input() builds an event, and check() applies it and compares the
// outcome. The helpers that touch records lock the table themselves, and the tests let go of their
// own lock before they call one.
class RunMachineTest : public ::testing::Test {
 protected:
  // A record as each state leaves it; running and stopping hold a process and its job.
  void put(RunState state, std::uint64_t generation = kToken) {
    RunTable::Locked locked = table.lock();
    CommandRun& run = locked.find_or_create("a");
    // The table is shared by all rows of a test, so the record is wiped first; otherwise a pid, a
    // flag or a waiting list from the row before would show up in describe().
    run = CommandRun{};
    run.state = state;
    run.generation = generation;
    // Five seconds of uptime is short enough for a keep-alive series to go on, so `backoff` still
    // counts when the run ends. The test of run ends moves this time back to get a long run.
    run.started_at = clock->now_ms() - 5000;
    run.backoff = 2;
    run.restarts = 3;
    if (state == S::running || state == S::stopping) {
      run.pid = 42;
      run.job = old_job;
    }
    // A stopping record always carries the request that brought it there, which is why its rows
    // contain "stop-requested" even where the event changes nothing.
    run.stop_requested = state == S::stopping;
    if (state == S::restarting)
      run.next_restart_at = clock->now_ms() + 8000;
    if (state == S::waiting)
      run.waiting_for = {{"db", "Database"}};
  }

  // Fills in what the event carries besides its token. Tests pass another token to play a late
  // event, or change the returned input before they apply it.
  RunInput input(RunEvent event, std::uint64_t token = kToken) {
    RunInput in(event, token);
    in.name = "Name";
    switch (event) {
      case E::spawned:
        in.text = "serve";
        in.pid = 77;
        in.job = new_job;
        break;
      case E::spawn_failed:
        in.text = "boom";
        break;
      case E::handover_failed:
        in.text = "no threads";
        break;
      case E::job_lost:
        in.text = "The keeper ended";
        break;
      case E::tree_remains:
        in.code = 0;
        in.subject = "The shell";
        // Two processes are left, one of them without a name. The announcement names the first
        // with its pid and counts the rest, and a running record takes over pid 77 from it.
        in.remaining = {{77, "server"}, {78, ""}};
        break;
      case E::run_ended:
        // Code 0 makes a run that ends by itself "exited"; another code, or none, makes it
        // "failed". Tests that need those build their input themselves.
        in.code = 0;
        break;
      case E::ready:
        in.text = "Ready";
        break;
      case E::awaited_ready:
        in.awaited = "db";
        break;
      case E::awaited_ended:
        in.awaited = "db";
        in.text = "stopped";
        break;
      // The other events carry nothing beyond the name and the token.
      default:
        break;
    }
    return in;
  }

  // The lock is held just for the transition. The effects come back as a value and nothing here
  // carries them out, so after a start the record is running but has no pid until a spawned event
  // is applied.
  RunEffects apply(const RunInput& in) {
    RunTable::Locked locked = table.lock();
    return apply_run_event(locked, "a", in);
  }

  // The effects in a fixed order, then the record's token, flags, pid and job.
  std::string describe(const RunEffects& effects) {
    // Turns effects and record into one string, so that a cell can state its whole outcome in a
    // line. The order of the words is part of the expectation. A new effect or flag needs a word
    // here, or the tables will not notice it.
    std::vector<std::string> words;
    if (effects.publish)
      words.push_back("publish");
    // A stop that meets a stopping record asks for the kill again, although it writes no second
    // "Stopping" line.
    if (effects.kill)
      words.push_back("kill");
    // Where a tree has ended or a handover has failed with a live run, this word comes without
    // "job" and without a pid: the record has let go of both by then.
    if (effects.release)
      words.push_back("release");
    // Asked for when a spawn result finds no run of its own, because the record is neither running
    // nor stopping or has another token. The record's own pid and job, if it has them, stay as
    // they are.
    if (effects.discard_spawned)
      words.push_back("discard");
    // The two words tell a start after a keep-alive delay from one that was asked for.
    if (effects.start)
      words.push_back(effects.start->keep_alive ? "start-keep-alive" : "start");
    if (effects.restart_in_ms)
      words.push_back("restart-in-" + std::to_string(*effects.restart_in_ms));
    if (effects.refusal)
      words.push_back("refused: " + effects.refusal->message);
    RunTable::Locked locked = table.lock();
    const CommandRun* run = locked.find("a");
    // Also the outcome for a record that never existed, so "erased" after an event on an unknown
    // command means that none was made.
    if (run == nullptr) {
      words.push_back("erased");
    } else {
      // Starts change the token, and so does calling off a delayed restart or a wait. Delayed work
      // that still holds the old token then no longer matches the record.
      if (run->generation != kToken)
        words.push_back("new-token");
      // A start has to hand out the token just stored in the record, or its own spawn result would
      // be discarded as stale. No expectation contains this word, so a mismatch fails the cell.
      if (effects.start && effects.start->token != run->generation)
        words.push_back("start-token-differs");
      if (run->stop_requested)
        words.push_back("stop-requested");
      if (run->restart_requested)
        words.push_back("restart-requested");
      if (run->pid)
        words.push_back("pid=" + std::to_string(*run->pid));
      // Compares handles by address: "new-job" appears only if the record took the handle that
      // came with the spawned event.
      if (run->job)
        words.push_back(run->job == new_job ? "new-job" : "job");
      std::string waiting_for;
      for (const Awaited& awaited : run->waiting_for)
        waiting_for += (waiting_for.empty() ? "waiting-for=" : ",") + awaited.id;
      if (!waiting_for.empty())
        words.push_back(waiting_for);
    }
    std::string out;
    for (const std::string& w : words)
      out += (out.empty() ? "" : " ") + w;
    return out;
  }

  // A missing record reads as idle, so the rows that erase a record expect idle. Where the
  // difference matters, the word "erased" from describe() shows it.
  RunState state(const std::string& id = "a") {
    RunTable::Locked locked = table.lock();
    const CommandRun* run = locked.find(id);
    return run ? run->state : S::idle;
  }

  // A command without a log gives an empty list, the same as one whose log is empty.
  std::vector<std::string> lines(const std::string& of = "a") {
    for (auto& [id, log] : table.logs()) {
      if (id == of) {
        std::vector<std::string> texts;
        for (const LogLine& line : log)
          texts.push_back(line.text);
        return texts;
      }
    }
    return {};
  }

  void check(const Cell& c, const RunInput& in) {
    // Clears the log first, so the lines compared below are those of this one event and not of
    // earlier rows.
    table.clear_logs("a");
    // The event is applied once; describe() and state() then read the record again, under a lock
    // of their own.
    const RunEffects effects = apply(in);
    EXPECT_EQ(describe(effects), c.after);
    EXPECT_EQ(state(), c.to);
    EXPECT_EQ(lines(), c.lines);
  }

  // Another command's record, for the starts that wait for it.
  void put_other(const std::string& id, RunState state, bool ready = false,
                 std::vector<Awaited> waiting_for = {}) {
    RunTable::Locked locked = table.lock();
    // Sets just what a waiting start looks at. Even a running record made here has no pid and no
    // job.
    CommandRun& run = locked.find_or_create(id);
    run = CommandRun{};
    run.state = state;
    run.generation = kToken + 1;
    run.ready = ready;
    run.waiting_for = std::move(waiting_for);
  }

  // Has to stay above the table, which is built from it: members are initialised in the order of
  // their declaration.
  std::shared_ptr<fakes::ManualClock> clock = std::make_shared<fakes::ManualClock>();
  RunTable table{clock};
  JobHandle old_job = std::make_shared<TestJob>();
  JobHandle new_job = std::make_shared<TestJob>();
};

// This and the next text have to be defined before the table of cells, which copies them while the
// file's constants are being initialised from top to bottom.
const std::string kRefused = "refused: Name is already running";
// What input() gives for tree_remains, put into words: the subject, its code, the first process
// with its pid, and 2 - 1 = 1 for the rest.
const std::string kAnnounce =
    "The shell exited with code 0 \xC2\xB7 server (pid 77) and 1 more keeps running";

// clang-format off
const Cell kCells[] = {
    {E::start, S::idle, S::running, {}, "start new-token"},
    {E::start, S::running, S::running, {}, kRefused + " pid=42 job"},
    {E::start, S::stopping, S::stopping, {}, kRefused + " stop-requested pid=42 job"},
    {E::start, S::stopped, S::running, {}, "start new-token"},
    {E::start, S::exited, S::running, {}, "start new-token"},
    {E::start, S::failed, S::running, {}, "start new-token"},
    {E::start, S::restarting, S::running, {}, "start new-token"},
    {E::start, S::waiting, S::waiting, {}, "refused: Name is already waiting to start waiting-for=db"},

    {E::stop, S::idle, S::idle, {}, ""},
    {E::stop, S::running, S::stopping, {kStopping}, "publish kill stop-requested pid=42 job"},
    {E::stop, S::stopping, S::stopping, {}, "publish kill stop-requested pid=42 job"},
    {E::stop, S::stopped, S::stopped, {}, ""},
    {E::stop, S::exited, S::exited, {}, ""},
    {E::stop, S::failed, S::failed, {}, ""},
    {E::stop, S::restarting, S::stopped, {"Auto-restart cancelled"}, "publish new-token"},
    {E::stop, S::waiting, S::stopped, {"Stopped"}, "publish new-token"},

    {E::restart, S::idle, S::running, {}, "start new-token"},
    {E::restart, S::running, S::stopping, {kStopping},
     "publish kill stop-requested restart-requested pid=42 job"},
    {E::restart, S::stopping, S::stopping, {},
     "publish kill stop-requested restart-requested pid=42 job"},
    {E::restart, S::stopped, S::running, {}, "start new-token"},
    {E::restart, S::exited, S::running, {}, "start new-token"},
    {E::restart, S::failed, S::running, {}, "start new-token"},
    {E::restart, S::restarting, S::running, {}, "start new-token"},
    {E::restart, S::waiting, S::running, {}, "start new-token"},

    {E::toggle, S::idle, S::running, {}, "start new-token"},
    {E::toggle, S::running, S::stopping, {kStopping}, "publish kill stop-requested pid=42 job"},
    {E::toggle, S::stopping, S::stopping, {}, "publish kill stop-requested pid=42 job"},
    {E::toggle, S::stopped, S::running, {}, "start new-token"},
    {E::toggle, S::exited, S::running, {}, "start new-token"},
    {E::toggle, S::failed, S::running, {}, "start new-token"},
    {E::toggle, S::restarting, S::stopped, {"Auto-restart cancelled"}, "publish new-token"},
    {E::toggle, S::waiting, S::stopped, {"Stopped"}, "publish new-token"},

    {E::kill_all, S::idle, S::idle, {}, "stop-requested"},
    {E::kill_all, S::running, S::running, {}, "kill stop-requested pid=42 job"},
    {E::kill_all, S::stopping, S::stopping, {}, "kill stop-requested pid=42 job"},
    {E::kill_all, S::stopped, S::stopped, {}, "stop-requested"},
    {E::kill_all, S::exited, S::exited, {}, "stop-requested"},
    {E::kill_all, S::failed, S::failed, {}, "stop-requested"},
    {E::kill_all, S::restarting, S::restarting, {}, "stop-requested"},
    {E::kill_all, S::waiting, S::stopped, {}, "new-token stop-requested"},

    {E::forget, S::idle, S::idle, {}, "erased"},
    {E::forget, S::running, S::running, {}, "pid=42 job"},
    {E::forget, S::stopping, S::stopping, {}, "stop-requested pid=42 job"},
    {E::forget, S::stopped, S::idle, {}, "erased"},
    {E::forget, S::exited, S::idle, {}, "erased"},
    {E::forget, S::failed, S::idle, {}, "erased"},
    {E::forget, S::restarting, S::restarting, {}, ""},
    {E::forget, S::waiting, S::waiting, {}, "waiting-for=db"},

    {E::spawned, S::idle, S::idle, {}, "discard"},
    {E::spawned, S::running, S::running, {"$ serve", "Started \xC2\xB7 pid 77"},
     "publish pid=77 new-job"},
    {E::spawned, S::stopping, S::stopping, {"$ serve", "Started \xC2\xB7 pid 77"},
     "publish kill stop-requested pid=77 new-job"},
    {E::spawned, S::stopped, S::stopped, {}, "discard"},
    {E::spawned, S::exited, S::exited, {}, "discard"},
    {E::spawned, S::failed, S::failed, {}, "discard"},
    {E::spawned, S::restarting, S::restarting, {}, "discard"},
    {E::spawned, S::waiting, S::waiting, {}, "discard waiting-for=db"},

    {E::spawn_failed, S::idle, S::failed, {"Failed to start: boom"}, "publish"},
    {E::spawn_failed, S::running, S::failed, {"Failed to start: boom"}, "publish pid=42 job"},
    {E::spawn_failed, S::stopping, S::failed, {"Failed to start: boom"},
     "publish stop-requested pid=42 job"},
    {E::spawn_failed, S::stopped, S::failed, {"Failed to start: boom"}, "publish"},
    {E::spawn_failed, S::exited, S::failed, {"Failed to start: boom"}, "publish"},
    {E::spawn_failed, S::failed, S::failed, {"Failed to start: boom"}, "publish"},
    {E::spawn_failed, S::restarting, S::failed, {"Failed to start: boom"}, "publish"},
    {E::spawn_failed, S::waiting, S::failed, {"Failed to start: boom"}, "publish"},

    {E::resume_failed, S::idle, S::failed, {"Failed to start: could not resume the process"}, "publish"},
    {E::resume_failed, S::running, S::failed, {"Failed to start: could not resume the process"},
     "publish pid=42 job"},
    {E::resume_failed, S::stopping, S::failed, {"Failed to start: could not resume the process"},
     "publish stop-requested pid=42 job"},
    {E::resume_failed, S::stopped, S::failed, {"Failed to start: could not resume the process"}, "publish"},
    {E::resume_failed, S::exited, S::failed, {"Failed to start: could not resume the process"}, "publish"},
    {E::resume_failed, S::failed, S::failed, {"Failed to start: could not resume the process"}, "publish"},
    {E::resume_failed, S::restarting, S::failed, {"Failed to start: could not resume the process"}, "publish"},
    {E::resume_failed, S::waiting, S::failed, {"Failed to start: could not resume the process"}, "publish"},

    {E::handover_failed, S::idle, S::failed, {"Failed to start: no threads"}, "publish"},
    {E::handover_failed, S::running, S::failed, {"Failed to start: no threads"}, "publish kill release"},
    {E::handover_failed, S::stopping, S::failed, {"Failed to start: no threads"},
     "publish kill release stop-requested"},
    {E::handover_failed, S::stopped, S::failed, {"Failed to start: no threads"}, "publish"},
    {E::handover_failed, S::exited, S::failed, {"Failed to start: no threads"}, "publish"},
    {E::handover_failed, S::failed, S::failed, {"Failed to start: no threads"}, "publish"},
    {E::handover_failed, S::restarting, S::failed, {"Failed to start: no threads"}, "publish"},
    {E::handover_failed, S::waiting, S::failed, {"Failed to start: no threads"}, "publish"},

    {E::job_lost, S::idle, S::idle, {}, ""},
    {E::job_lost, S::running, S::running, {"The keeper ended"}, "pid=42 job"},
    {E::job_lost, S::stopping, S::stopping, {"The keeper ended"}, "stop-requested pid=42 job"},
    {E::job_lost, S::stopped, S::stopped, {}, ""},
    {E::job_lost, S::exited, S::exited, {}, ""},
    {E::job_lost, S::failed, S::failed, {}, ""},
    {E::job_lost, S::restarting, S::restarting, {}, ""},
    {E::job_lost, S::waiting, S::waiting, {}, "waiting-for=db"},

    {E::tree_remains, S::idle, S::idle, {}, ""},
    {E::tree_remains, S::running, S::running, {kAnnounce}, "publish pid=77 job"},
    {E::tree_remains, S::stopping, S::stopping, {}, "publish stop-requested pid=42 job"},
    {E::tree_remains, S::stopped, S::stopped, {}, ""},
    {E::tree_remains, S::exited, S::exited, {}, ""},
    {E::tree_remains, S::failed, S::failed, {}, ""},
    {E::tree_remains, S::restarting, S::restarting, {}, ""},
    {E::tree_remains, S::waiting, S::waiting, {}, "waiting-for=db"},

    {E::tree_ended, S::idle, S::idle, {}, ""},
    {E::tree_ended, S::running, S::running, {}, "release"},
    {E::tree_ended, S::stopping, S::stopping, {}, "release stop-requested"},
    {E::tree_ended, S::stopped, S::stopped, {}, ""},
    {E::tree_ended, S::exited, S::exited, {}, ""},
    {E::tree_ended, S::failed, S::failed, {}, ""},
    {E::tree_ended, S::restarting, S::restarting, {}, ""},
    {E::tree_ended, S::waiting, S::waiting, {}, "waiting-for=db"},

    {E::run_ended, S::idle, S::idle, {}, ""},
    {E::run_ended, S::running, S::exited, {"Exited with code 0"}, "publish job"},
    {E::run_ended, S::stopping, S::stopped, {"Stopped"}, "publish stop-requested job"},
    {E::run_ended, S::stopped, S::stopped, {}, ""},
    {E::run_ended, S::exited, S::exited, {}, ""},
    {E::run_ended, S::failed, S::failed, {}, ""},
    {E::run_ended, S::restarting, S::restarting, {}, ""},
    {E::run_ended, S::waiting, S::waiting, {}, "waiting-for=db"},

    {E::backoff_elapsed, S::idle, S::idle, {}, ""},
    {E::backoff_elapsed, S::running, S::running, {}, "pid=42 job"},
    {E::backoff_elapsed, S::stopping, S::stopping, {}, "stop-requested pid=42 job"},
    {E::backoff_elapsed, S::stopped, S::stopped, {}, ""},
    {E::backoff_elapsed, S::exited, S::exited, {}, ""},
    {E::backoff_elapsed, S::failed, S::failed, {}, ""},
    {E::backoff_elapsed, S::restarting, S::running, {}, "start-keep-alive new-token"},
    {E::backoff_elapsed, S::waiting, S::waiting, {}, "waiting-for=db"},

    {E::abandoned, S::idle, S::idle, {}, ""},
    {E::abandoned, S::running, S::stopped, {}, "publish pid=42 job"},
    {E::abandoned, S::stopping, S::stopping, {}, "stop-requested pid=42 job"},
    {E::abandoned, S::stopped, S::stopped, {}, ""},
    {E::abandoned, S::exited, S::exited, {}, ""},
    {E::abandoned, S::failed, S::failed, {}, ""},
    {E::abandoned, S::restarting, S::restarting, {}, ""},
    {E::abandoned, S::waiting, S::waiting, {}, "waiting-for=db"},

    {E::ready, S::idle, S::idle, {}, ""},
    {E::ready, S::running, S::running, {"Ready"}, "publish pid=42 job"},
    {E::ready, S::stopping, S::stopping, {}, "stop-requested pid=42 job"},
    {E::ready, S::stopped, S::stopped, {}, ""},
    {E::ready, S::exited, S::exited, {}, ""},
    {E::ready, S::failed, S::failed, {}, ""},
    {E::ready, S::restarting, S::restarting, {}, ""},
    {E::ready, S::waiting, S::waiting, {}, "waiting-for=db"},

    {E::awaited_ready, S::idle, S::idle, {}, ""},
    {E::awaited_ready, S::running, S::running, {}, "pid=42 job"},
    {E::awaited_ready, S::stopping, S::stopping, {}, "stop-requested pid=42 job"},
    {E::awaited_ready, S::stopped, S::stopped, {}, ""},
    {E::awaited_ready, S::exited, S::exited, {}, ""},
    {E::awaited_ready, S::failed, S::failed, {}, ""},
    {E::awaited_ready, S::restarting, S::restarting, {}, ""},
    {E::awaited_ready, S::waiting, S::running, {}, "start new-token"},

    {E::awaited_ended, S::idle, S::idle, {}, ""},
    {E::awaited_ended, S::running, S::running, {}, "pid=42 job"},
    {E::awaited_ended, S::stopping, S::stopping, {}, "stop-requested pid=42 job"},
    {E::awaited_ended, S::stopped, S::stopped, {}, ""},
    {E::awaited_ended, S::exited, S::exited, {}, ""},
    {E::awaited_ended, S::failed, S::failed, {}, ""},
    {E::awaited_ended, S::restarting, S::restarting, {}, ""},
    {E::awaited_ended, S::waiting, S::failed, {"Failed to start: Database stopped before it was ready"}, "publish"},
};
// clang-format on

TEST_F(RunMachineTest, EveryCellOfTheTable) {
  // A new event or state makes this fail until its rows are added: one more event needs a row for
  // each state, one more state a row for each event.
  ASSERT_EQ(std::size(kCells), kRunEventCount * kRunStateCount);
  for (const Cell& c : kCells) {
    // The event is shown by its number in the enum and the state by its name, which is enough to
    // find the failing row.
    SCOPED_TRACE(testing::Message()
                 << "event " << static_cast<int>(c.event) << " in " << state_name(c.from));
    // Each row starts from a fresh record, so the order of the rows does not matter.
    put(c.from);
    // Take stop in running: put() leaves pid 42 and a job, and the event asks to publish and to
    // kill. The record moves to stopping but keeps both until the run has ended, which gives
    // "publish kill stop-requested pid=42 job".
    check(c, input(c.event));
  }
}

// Events of delayed work whose token is no longer the record's leave the record alone, except
// that a failed start still says so in the log.
TEST_F(RunMachineTest, StaleEventsOfDelayedWork) {
  // clang-format off
  const Cell kStale[] = {
      {E::spawned, S::running, S::running, {}, "discard pid=42 job"},
      {E::spawn_failed, S::running, S::running, {"Failed to start: boom"}, "publish pid=42 job"},
      {E::handover_failed, S::running, S::running, {"Failed to start: no threads"}, "publish pid=42 job"},
      {E::job_lost, S::running, S::running, {}, "pid=42 job"},
      {E::tree_remains, S::running, S::running, {}, "pid=42 job"},
      {E::tree_ended, S::running, S::running, {}, "pid=42 job"},
      {E::run_ended, S::stopping, S::stopping, {}, "stop-requested pid=42 job"},
      {E::backoff_elapsed, S::restarting, S::restarting, {}, ""},
    {E::backoff_elapsed, S::waiting, S::waiting, {}, "waiting-for=db"},
      {E::abandoned, S::running, S::running, {}, "pid=42 job"},
      {E::ready, S::running, S::running, {}, "pid=42 job"},
      // A resume failure carries no token: the record is the only trace of the attempt.
      {E::resume_failed, S::running, S::failed, {"Failed to start: could not resume the process"},
       "publish pid=42 job"},
  };
  // clang-format on
  for (const Cell& c : kStale) {
    // These rows sit in states where the same event with a matching token has its effect in the
    // full table, apart from backoff_elapsed in waiting, which is ignored there as well.
    SCOPED_TRACE(testing::Message() << "event " << static_cast<int>(c.event));
    put(c.from);
    // Token 507 meets a record that holds 500. A spawned event in running, which otherwise writes
    // two lines and stores pid 77, now just has its process discarded while pid 42 stays.
    check(c, input(c.event, kToken + 7));
  }
}

TEST_F(RunMachineTest, CommandsWithoutARecord) {
  // Without a name in the input there is no known command to start, so the restart is refused, and
  // the refusal leaves no record behind.
  RunInput nameless(E::restart);
  EXPECT_EQ(describe(apply(nameless)), "refused: Unknown command erased");
  // A stop has nothing to act on here and must not create a record as a side effect.
  EXPECT_EQ(describe(apply(RunInput(E::stop))), "erased");
  EXPECT_EQ(describe(apply(RunInput(E::run_ended, kToken))), "erased");
  // A start result for a record that is gone makes a fresh one, which no token matches.
  EXPECT_EQ(describe(apply(input(E::spawned))), "discard new-token");
  // A missing record would read as idle too; that one was made is shown by "new-token" in place of
  // "erased" above.
  EXPECT_EQ(state(), S::idle);
  // Removes the record just made, so that the next two starts again begin without one.
  table.lock().erase("a");
  // A start whose order cannot be followed makes no record either.
  RunInput unordered = input(E::start);
  // The text comes back word for word as the refusal. The same start without it, two lines below,
  // makes the record and runs.
  unordered.order_problem = "Unknown command in start order: x";
  EXPECT_EQ(describe(apply(unordered)), "refused: Unknown command in start order: x erased");
  EXPECT_EQ(describe(apply(input(E::start))), "start new-token");
  EXPECT_EQ(state(), S::running);
}

// A start looks at those it starts after: all ready, it starts at once; some still on their way,
// it waits for them; one that has ended makes it fail.
TEST_F(RunMachineTest, AStartFollowsTheStateOfThoseItStartsAfter) {
  // The records cover what a start can find: running and ready, running but not ready, waiting,
  // restarting, and the three ways to have ended. "gone" gets no record on purpose.
  put_other("db", S::running, true);
  put_other("cache", S::running, false);
  put_other("queue", S::waiting);
  put_other("mail", S::restarting);
  put_other("old", S::stopped);
  put_other("done", S::exited);
  put_other("bad", S::failed);
  // The id finds the record, and the name is what the log lines show.
  const Awaited db{"db", "Database"}, cache{"cache", "Cache"}, queue{"queue", "Queue"},
      mail{"mail", "Mail"}, old{"old", "Old"}, done{"done", "Done"}, bad{"bad", "Bad"},
      gone{"gone", "Gone"};
  // `after` lists those the start waits for, while `after_text` is the outcome in the words of
  // describe().
  struct Case {
    const char* what;
    std::vector<Awaited> after;
    RunState to;
    std::vector<std::string> lines;
    std::string after_text;
  };
  const Case kCases[] = {
      {"all ready", {db}, S::running, {}, "start new-token"},
      {"some on their way",
       {db, cache, queue, mail},
       S::waiting,
       {"Waiting for Cache, Queue, Mail"},
       "publish new-token waiting-for=cache,queue,mail"},
      {"one stopped",
       {cache, old},
       S::failed,
       {"Failed to start: Old stopped before it was ready"},
       "publish"},
      {"one exited",
       {done},
       S::failed,
       {"Failed to start: Done exited before it was ready"},
       "publish"},
      {"one failed",
       {bad},
       S::failed,
       {"Failed to start: Bad failed before it was ready"},
       "publish"},
      {"one without a record",
       {gone},
       S::failed,
       {"Failed to start: Gone stopped before it was ready"},
       "publish"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Only "a" is put back for each case. The other records stay in place throughout, as a start
    // reads them without changing them.
    put(S::stopped);
    RunInput in = input(E::start);
    in.after = c.after;
    // In the second case db is ready and drops out, while cache, queue and mail stay in the order
    // given. In the third, cache alone would mean waiting, but old has stopped, and one that has
    // ended decides the outcome. A missing record is worded as stopped.
    check({E::start, S::stopped, c.to, c.lines, c.after_text}, in);
  }

  // An order that cannot be followed refuses the start and changes nothing.
  put(S::stopped);
  RunInput cyclic = input(E::start);
  // db is ready, so this start would go ahead at once; the refusal shows that the order problem is
  // looked at first.
  cyclic.after = {db};
  cyclic.order_problem = "Start order has a cycle: Name \xE2\x86\x92 Database \xE2\x86\x92 Name";
  check({E::start,
         S::stopped,
         S::stopped,
         {},
         "refused: Start order has a cycle: Name \xE2\x86\x92 Database \xE2\x86\x92 Name"},
        cyclic);
  // A stop while waiting never touches those it waits for.
  put(S::waiting);
  // The new token cuts the record off from the wait that was called off.
  check({E::stop, S::waiting, S::stopped, {"Stopped"}, "publish new-token"}, input(E::stop));
  EXPECT_EQ(state("cache"), S::running);
  EXPECT_EQ(state("queue"), S::waiting);
}

// A change of one record reaches the starts that wait for it, along the whole chain.
TEST_F(RunMachineTest, WaitingStartsFollowWhatBecomesOfThoseTheyWaitFor) {
  const Awaited c{"c", "C"}, b{"b", "B"}, x{"x", "X"};
  // Tells the table that one command has changed and lists the starts this touched, in the order
  // reported, with what is asked for each. The lock ends with the call, so state() and lines() can
  // take it afterwards.
  auto follow = [&](const std::string& changed) {
    RunTable::Locked locked = table.lock();
    std::vector<std::string> out;
    for (const auto& [id, effects] : follow_waiting_starts(locked, changed))
      out.push_back(id + (effects.start ? " start" : "") + (effects.publish ? " publish" : ""));
    return out;
  };
  // a waits for b, b for c and x.
  put_other("a", S::waiting, false, {b});
  put_other("b", S::waiting, false, {c, x});
  put_other("c", S::running, false);
  put_other("x", S::running, false);
  EXPECT_TRUE(follow("c").empty()) << "c is not ready yet";
  put_other("c", S::running, true);
  // b crosses c off its list but still needs x, so its changed status is published and nothing
  // starts.
  EXPECT_EQ(follow("c"), (std::vector<std::string>{"b publish"}));
  EXPECT_EQ(state("b"), S::waiting);
  // c is no longer on b's list, so hearing of it again has no effect and publishes nothing.
  EXPECT_EQ(follow("c"), (std::vector<std::string>{})) << "told once";
  put_other("x", S::running, true);
  // x was the last one b waited for. Its start is not passed on to a, because a needs b to be
  // ready and not merely running.
  EXPECT_EQ(follow("x"), (std::vector<std::string>{"b start"}));
  EXPECT_EQ(state("b"), S::running);
  EXPECT_EQ(state("a"), S::waiting) << "b has started, but is not ready";

  // An end before readiness fails the whole chain that waits on it.
  put_other("a", S::waiting, false, {b});
  // b was left running by the steps above, so it is made to wait again.
  put_other("b", S::waiting, false, {c});
  put_other("c", S::failed);
  // One call covers the chain: the failure of c fails b, which in turn is a change that a waits
  // on. b therefore comes first in the list.
  EXPECT_EQ(follow("c"), (std::vector<std::string>{"b publish", "a publish"}));
  EXPECT_EQ(state("b"), S::failed);
  EXPECT_EQ(state("a"), S::failed);
  // Each line names the command waited for directly: b blames C, and a blames B, not C. The exact
  // list also shows that b's earlier start and its shortened wait wrote nothing here.
  EXPECT_EQ(lines("b"),
            (std::vector<std::string>{"Failed to start: C failed before it was ready"}));
  EXPECT_EQ(lines("a"),
            (std::vector<std::string>{"Failed to start: B failed before it was ready"}));
  // A record that is gone counts as stopped.
  put_other("a", S::waiting, false, {b});
  // The temporary lock is gone at the end of this statement, before follow() takes its own.
  table.lock().erase("b");
  EXPECT_EQ(follow("b"), (std::vector<std::string>{"a publish"}));
  // a's log still holds the failure from the chain above, so just its last line is compared.
  EXPECT_EQ(lines("a").back(), "Failed to start: B stopped before it was ready");
}

// A run whose job was lost says so once, and its tree is not announced as running on: the host
// is ending it.
TEST_F(RunMachineTest, ALostJobIsToldOnceAndItsTreeIsNotAnnounced) {
  put(S::running);
  check({E::job_lost, S::running, S::running, {"The keeper ended"}, "pid=42 job"},
        input(E::job_lost));
  // The same event with the same token is accepted again but stays silent, so the reason stands in
  // the log once.
  check({E::job_lost, S::running, S::running, {}, "pid=42 job"}, input(E::job_lost));
  // For a run that still has its job, the full table expects the announcement and a switch to pid
  // 77. Here the status is published, but there is no line and the pid stays 42.
  check({E::tree_remains, S::running, S::running, {}, "publish pid=42 job"},
        input(E::tree_remains));
  RunTable::Locked locked = table.lock();
  // The loss is stored as the token of the run it happened to, and so belongs to that run rather
  // than to the command.
  EXPECT_EQ(locked.find("a")->lost_generation, kToken);
}

// The end of a run by itself, in the variants its cell tells apart.
TEST_F(RunMachineTest, EndOfARunWithKeepAliveAndRestartRequests) {
  struct Case {
    const char* what;
    // Empty when the code could not be read. The line then shows "?", and the run counts as
    // failed.
    std::optional<std::int32_t> code;
    bool keep_alive;
    bool restart_requested;
    // How long the run had lasted, which decides whether its keep-alive series goes on or begins
    // anew.
    std::int64_t uptime_ms;
    RunState to;
    std::vector<std::string> lines;
    std::string after;
  };
  const Case kCases[] = {
      {"failure code", 3, false, false, 5000, S::failed, {"Exited with code 3"}, "publish job"},
      {"unreadable code",
       std::nullopt,
       false,
       false,
       5000,
       S::failed,
       {"Exited with code ?"},
       "publish job"},
      {"keep-alive, third of a series",
       1,
       true,
       false,
       5000,
       S::restarting,
       {"Exited with code 1", "Restarting in 8s"},
       "publish restart-in-8000 job"},
      {"keep-alive after a long run",
       1,
       true,
       false,
       30'000,
       S::restarting,
       {"Exited with code 1", "Restarting in 2s"},
       "publish restart-in-2000 job"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    put(S::running);
    {
      RunTable::Locked locked = table.lock();
      // Replaces the five seconds set by put(). The inner block ends the lock before check() needs
      // it.
      locked.find("a")->started_at = clock->now_ms() - c.uptime_ms;
    }
    // Built by hand, since input() would set the code to 0.
    RunInput in(E::run_ended, kToken);
    in.code = c.code;
    in.keep_alive = c.keep_alive;
    // put() leaves `backoff` at 2. After 5 s of uptime the 2 s delay is doubled twice: 2, 4, 8 s,
    // hence restart-in-8000. After 30 s the series begins anew with 2 s. The pid is gone in both
    // cases, while the job stays in the record.
    check({E::run_ended, S::running, c.to, c.lines, c.after}, in);
  }

  // A stop that carried a restart request starts again at once, with the series reset.
  put(S::stopping);
  {
    RunTable::Locked locked = table.lock();
    // Set by hand, because put() leaves it off. In use, a restart that meets a running or stopping
    // record sets it, as the full table shows.
    locked.find("a")->restart_requested = true;
  }
  // Without the request the record would end as stopped. With it the "Stopped" line is still
  // written, but the same event gives the record a new token, clears both requests and asks for a
  // start.
  check({E::run_ended, S::stopping, S::running, {"Stopped"}, "publish start new-token job"},
        input(E::run_ended));
  RunTable::Locked locked = table.lock();
  // put() had set this to 2. A restart on request begins the series anew, so a later failure waits
  // the shortest delay again.
  EXPECT_EQ(locked.find("a")->backoff, 0u);
  // The record is already running again but still tells when and how the last run ended. The clock
  // has not moved since, so the time can be compared exactly.
  EXPECT_EQ(locked.find("a")->ended_at, clock->now_ms());
  EXPECT_EQ(locked.find("a")->exit_code, 0);
}

}  // namespace
}  // namespace ostrel::runner
