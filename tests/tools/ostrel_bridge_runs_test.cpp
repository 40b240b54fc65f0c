// ostrel-bridge as a black box for the run and log commands: starting, stopping and reading
// commands through standard input, with ostrel-test-helper as the commands.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/loopback_address.h"
#include "bridge_process.h"
#include "fakes/temp_dir.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using fakes::BridgeProcess;
using fakes::TempDir;
using Json = nlohmann::json;

// Drives a real ostrel-bridge process with JSON lines and checks its replies, events, logs and the
// processes it leaves or ends. A test writes a catalogue and starts the bridge through
// start_bridge, sends requests with call, and follows runs with wait_status; both readers store
// the events they pass in seen_, so one that arrives early is still found later. Request ids count
// up from 1 in each test, which is why expected replies hold literal ids and an added call shifts
// those after it. Unlike the monitor's own tests, these run on real time and real pids.
const std::string kHelper = OSTREL_BIN_DIR "/ostrel-test-helper";

// A definition that runs the test helper with `steps`, in the folder `cwd`. It is ready by a line
// the helper never prints: without readyWhen a run is ready after a second, and a run slower than
// that on a busy machine would gain a "Ready" line among the lines a test counts.
Json helper_def(const std::string& id, const std::string& steps, const std::string& cwd,
                bool on_startup = false) {
  // The program path is quoted within the command so that a build folder with spaces in its name
  // still gives one program argument.
  return Json{{"id", id},
              {"name", "Helper " + id},
              {"command", "\"" + kHelper + "\" " + steps},
              {"cwd", cwd},
              {"shell", "direct"},
              {"group", ""},
              {"color", ""},
              {"env", ""},
              {"notes", ""},
              {"autoRestart", false},
              {"runOnStartup", on_startup},
              {"inTerminal", false},
              {"readyWhen", "line:^the test helper never prints this$"}};
}

// The text of a file another process writes, once it is there.
std::string wait_for_file(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A file can exist before its text has been written, so an empty one counts as not there yet.
  while (!fs::exists(path) || fs::file_size(path) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "never written: " << path;
      // Callers pass the text to std::stol or std::stoi, which throw on an empty string; "0" lets
      // the test go on to report the failure already added.
      return "0";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return fakes::read_bytes(path);
}

// One process, followed by a pidfd rather than by its pid, which may be reused once it ends.
class ProcessWatch {
 public:
  // Opens the descriptor by a direct system call, which gives -1 if the process no longer exists.
  // It has to be made while the process is known to be alive, or the pid could already belong to
  // another one.
  explicit ProcessWatch(long pid)
      : fd_(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0))) {}
  ~ProcessWatch() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  // The object owns its descriptor; a copy would close the same number a second time.
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  bool valid() const { return fd_ >= 0; }
  // Readable once the process has ended, reaped or not.
  bool ended() const {
    pollfd p{fd_, POLLIN, 0};
    // The zero timeout makes this a question, not a wait. poll skips a negative descriptor and
    // returns 0, so an invalid watch reads as "not ended"; tests check valid() first.
    return ::poll(&p, 1, 0) == 1;
  }

 private:
  int fd_;
};

// Fixture with one bridge process per test and the record of what it has sent. The helpers read
// the same output stream, so a line taken by one is visible to the others through seen_ alone.
class BridgeRuns : public ::testing::Test {
 protected:
  // Writes the catalogue `defs`, then starts ostrel-bridge on it.
  void start_bridge(const std::vector<Json>& defs = {}) {
    fs::create_directories(data_dir());
    // The catalogue has to be in place before the process starts, because commands marked
    // runOnStartup are started from it without any request.
    fakes::write_bytes(data_dir() / "commands.json",
                       Json{{"version", 1}, {"commands", defs}}.dump(2));
    bridge_ = std::make_unique<BridgeProcess>(data_dir());
    ASSERT_TRUE(bridge_->started());
  }

  fs::path data_dir() const { return dir_.path() / "data"; }
  std::string work_dir() const { return dir_.path().string(); }

  // Sends one call; returns its reply, and keeps every line read on the way in `seen_`.
  Json call(const std::string& cmd, const Json& args = Json::object()) {
    // Numbered from 1 for each test, since the fixture is made anew for each one.
    const int id = ++last_id_;
    EXPECT_TRUE(bridge_->send(Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump()));
    while (auto line = bridge_->read_line()) {
      Json j = Json::parse(*line);
      // Events carry no id. The contains() test comes first because operator[] on a non-const
      // object would insert a null "id" into the event that is about to be stored.
      if (j.contains("id") && j["id"] == id)
        return j;
      seen_.push_back(std::move(j));
    }
    // Reached when the output has ended or when 30 seconds pass without a line, the default
    // timeout of read_line.
    ADD_FAILURE() << "no reply to " << cmd;
    return Json();
  }

  // Reads on until a "status" event for `id` in `state` arrives (or was already seen); returns
  // its payload.
  Json wait_status(const std::string& id, const std::string& state) {
    auto matches = [&](const Json& j) {
      // value() gives an empty string for a line without "event", and the && then keeps the
      // payload from being read in a line that has none.
      return j.value("event", "") == "status" && j["payload"]["id"] == id &&
             j["payload"]["state"] == state;
    };
    // The search starts at the oldest line, so for a state entered twice it returns the first
    // occurrence. A test that needs the second must look for it by itself.
    for (const Json& j : seen_) {
      if (matches(j))
        return j["payload"];
    }
    while (auto line = bridge_->read_line()) {
      Json j = Json::parse(*line);
      seen_.push_back(j);
      if (matches(j))
        return j["payload"];
    }
    ADD_FAILURE() << "no status " << state << " for " << id;
    return Json();
  }

  // Looks only at lines already read; it does not wait for more, so a call or wait_status has to
  // come before it.
  std::vector<Json> status_events(const std::string& id) const {
    std::vector<Json> out;
    for (const Json& j : seen_) {
      if (j.value("event", "") == "status" && j["payload"]["id"] == id)
        out.push_back(j["payload"]);
    }
    return out;
  }

  // Declared before bridge_ and therefore destroyed after it: the child process has been ended by
  // the time its data folder's owner goes.
  TempDir dir_;
  std::unique_ptr<BridgeProcess> bridge_;
  // Replies returned by call are not kept here, so a test may check that this is empty to show
  // that no event was sent.
  std::vector<Json> seen_;
  int last_id_ = 0;
};

TEST_F(BridgeRuns, GetStatusIsEmptyWhenNothingRunsOnStartUp) {
  start_bridge({helper_def("a", "sleep -1", work_dir())});
  EXPECT_EQ(call("get_status"), (Json{{"id", 1}, {"ok", Json::array()}}));
  EXPECT_EQ(call("get_logs"), (Json{{"id", 2}, {"ok", Json::object()}}));
}

TEST_F(BridgeRuns, StartUpStartsItsCommandsInOrderAndGoesOnAfterAFailure) {
  start_bridge({helper_def("first", "sleep -1", work_dir() + "/missing", true),
                helper_def("manual", "sleep -1", work_dir()),
                helper_def("second", "sleep -1", work_dir(), true)});
  const Json statuses = call("get_status")["ok"];
  // The command not marked for start-up has no status at all, while the one that failed to start
  // has.
  ASSERT_EQ(statuses.size(), 2u);
  // Both start-up statuses came before the first reply, in catalogue order. A "logs" event may
  // come between them: the log pump runs on its own timer.
  std::vector<Json> seen_statuses;
  for (const Json& j : seen_) {
    if (j.value("event", "") == "status")
      seen_statuses.push_back(j["payload"]);
  }
  ASSERT_EQ(seen_statuses.size(), 2u);
  EXPECT_EQ(seen_statuses[0]["id"], "first");
  EXPECT_EQ(seen_statuses[0]["state"], "failed");
  EXPECT_EQ(seen_statuses[1]["id"], "second");
  EXPECT_EQ(seen_statuses[1]["state"], "running");
  const Json logs = call("get_logs")["ok"];
  ASSERT_TRUE(logs.contains("first"));
  // A start that fails on its folder leaves just the reason in the log, with no command line or
  // start line before it.
  ASSERT_EQ(logs["first"].size(), 1u);
  EXPECT_EQ(logs["first"][0]["text"],
            "Failed to start: folder not found: " + work_dir() + "/missing");
  EXPECT_FALSE(logs.contains("manual"));
}

// A file written by hand may hold what a save refuses: a NUL would cut the text that runs.
TEST_F(BridgeRuns, ANulInWhatRunsFailsTheStart) {
  const std::string canary = work_dir() + "/CANARY";
  Json in_command = helper_def("command", "exit 0", work_dir());
  in_command["command"] = std::string("echo shown-part\0; touch ", 25) + canary;
  // The length is passed because a string made from a bare literal ends at its first NUL: here the
  // NUL and the 8 characters of "/missing" make 9.
  Json in_folder = helper_def("folder", "exit 0", work_dir() + std::string("\0/missing", 9));
  Json in_env = helper_def("env", "exit 0", work_dir());
  // Five characters, the NUL and one more make 7; the NUL sits in the value, after a well-formed
  // name.
  in_env["env"] = std::string("NUL=a\0b", 7);
  start_bridge({in_command, in_folder, in_env});
  const std::pair<std::string, std::string> cases[] = {
      {"command", "The command contains a NUL character"},
      {"folder", "The folder contains a NUL character"},
      {"env", "An environment line contains a NUL character"},
  };
  for (const auto& [id, message] : cases) {
    SCOPED_TRACE(id);
    call("start_command", {{"id", id}});
    wait_status(id, "failed");
    EXPECT_EQ(call("get_logs")["ok"][id][0]["text"], "Failed to start: " + message);
  }
  EXPECT_FALSE(fs::exists(canary));
}

// Each run holds a few descriptors, so ostrel raises its own limit; every command gets the
// original one back, and its environment lines reach it without reaching the job helper.
TEST_F(BridgeRuns, ThreeHundredCommandsStartUnderASoftLimitOf1024) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  // A process may raise its soft limit no further than the hard one, so a low hard limit leaves
  // the bridge no room for this many runs.
  if (original.rlim_max < 4096)
    GTEST_SKIP() << "the hard limit of open files is " << original.rlim_max;
  constexpr int kCommands = 300;
  std::vector<Json> defs;
  for (int i = 0; i < kCommands; ++i) {
    Json def = helper_def("s" + std::to_string(i), "", work_dir(), true);
    def["command"] = "sleep 1000";
    defs.push_back(def);
  }
  Json probe = helper_def("probe", "", work_dir(), true);
  probe["shell"] = "sh";
  // Prints three lines: the soft limit the command sees, how many of the two variables its parent
  // process has in its environment, and the value the command itself got. grep fails when it
  // counts 0, so the last part follows a semicolon and not &&.
  probe["command"] =
      "ulimit -n; tr '\\0' '\\n' < /proc/$PPID/environ | grep -c -e ^OSTREL_PROBE= -e ^LD_PRELOAD=;"
      " echo probe=$OSTREL_PROBE";
  // The preload entry names the C library, which dynamically linked programs load anyway, so it
  // changes nothing in the command while still being visible if it reached the parent.
  probe["env"] = "OSTREL_PROBE=seen\nLD_PRELOAD=libc.so.6";
  defs.push_back(probe);

  rlimit low = original;
  low.rlim_cur = 1024;
  // A child inherits the limits in force when it is spawned, so the low value is set just around
  // the start and the test gets its own limit back right after.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  start_bridge(defs);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);

  const Json statuses = call("get_status")["ok"];
  int running = 0;
  // The probe is left out because it may be running or finished at this moment; each match adds 1
  // to the count.
  for (const Json& status : statuses)
    running += status["state"] == "running" && status["id"] != "probe";
  EXPECT_EQ(running, kCommands);
  wait_status("probe", "exited");
  const Json logs = call("get_logs")["ok"];
  std::vector<std::string> lines;
  for (const Json& line : logs["probe"])
    lines.push_back(line["text"]);
  // After the command line and the start line, before the exit line.
  EXPECT_THAT(lines, testing::ElementsAre(testing::_, testing::StartsWith("Started"), "1024", "0",
                                          "probe=seen", "Exited with code 0"));

  bridge_->close_input();
  // The output is drained before waiting, since a child blocked on a full pipe would never end.
  bridge_->read_all();
  EXPECT_EQ(bridge_->wait(), 0);
}

TEST_F(BridgeRuns, CommandsForIdsThatNeverRanResolveQuietly) {
  start_bridge({helper_def("a", "exit 0", work_dir())});
  EXPECT_EQ(call("stop_command", {{"id", "a"}}), (Json{{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(call("clear_logs", {{"id", "a"}}), (Json{{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(call("stop_command", {{"id", "nope"}}), (Json{{"id", 3}, {"ok", nullptr}}));
  EXPECT_EQ(call("clear_logs", {{"id", "nope"}}), (Json{{"id", 4}, {"ok", nullptr}}));
  EXPECT_EQ(call("get_status"), (Json{{"id", 5}, {"ok", Json::array()}}));
  // None of the five calls caused an event. front() is evaluated only if the check fails, so it is
  // not called on an empty vector.
  EXPECT_TRUE(seen_.empty()) << seen_.front().dump();

  EXPECT_EQ(call("restart_command", {{"id", "nope"}}),
            (Json{{"id", 6}, {"err", "Unknown command"}}));
  // Restarting a known command that is not running simply starts it, unlike the unknown id above,
  // which is an error.
  EXPECT_EQ(call("restart_command", {{"id", "a"}}), (Json{{"id", 7}, {"ok", nullptr}}));
  wait_status("a", "exited");
  EXPECT_EQ(call("stop_all"), (Json{{"id", 8}, {"ok", nullptr}}));
}

TEST_F(BridgeRuns, StartingARunningCommandIsRefusedWithoutAStatusEvent) {
  start_bridge({helper_def("a", "sleep -1", work_dir())});
  EXPECT_EQ(call("start_command", {{"id", "a"}}), (Json{{"id", 1}, {"ok", nullptr}}));
  wait_status("a", "running");
  const std::size_t before = status_events("a").size();
  EXPECT_EQ(call("start_command", {{"id", "a"}}),
            (Json{{"id", 2}, {"err", "Helper a is already running"}}));
  // This call also reads whatever the bridge sent up to its reply, so a stray status event from
  // the refused start would be in seen_ before the count below.
  EXPECT_EQ(call("get_status")["ok"][0]["state"], "running");
  EXPECT_EQ(status_events("a").size(), before);
  EXPECT_EQ(call("start_command", {{"id", "zz"}}), (Json{{"id", 4}, {"err", "Unknown command"}}));
}

TEST_F(BridgeRuns, StartFailuresAreRejectedWithTheirMessage) {
  Json direct = helper_def("missing", "", work_dir());
  direct["command"] = "no-such-program-of-ostrel --port 1";
  Json empty = helper_def("empty", "", work_dir());
  empty["command"] = "  ";
  start_bridge({direct, empty});
  // The message names the program without its arguments.
  EXPECT_EQ(call("start_command", {{"id", "missing"}}),
            (Json{{"id", 1}, {"err", "program not found: no-such-program-of-ostrel"}}));
  EXPECT_EQ(call("start_command", {{"id", "empty"}}),
            (Json{{"id", 2}, {"err", "the command is empty"}}));
  EXPECT_EQ(call("open_in_terminal", {{"id", "empty"}}),
            (Json{{"id", 3}, {"err", "the command is empty"}}));
  EXPECT_EQ(call("open_in_terminal", {{"id", "zz"}}),
            (Json{{"id", 4}, {"err", "Unknown command"}}));
  // A refused start still publishes a "failed" status, with a null exit code because no process
  // ever ran.
  EXPECT_EQ(wait_status("missing", "failed")["exitCode"], nullptr);
  EXPECT_EQ(call("start_command", Json::object())["err"],
            "invalid args `id` for command `start_command`: command start_command missing "
            "required key id");
}

TEST_F(BridgeRuns, GetLogsAfterClearLogsGivesAnEmptyArrayForThatId) {
  start_bridge({helper_def("a", "lines 3", work_dir()), helper_def("b", "lines 1", work_dir())});
  call("start_command", {{"id", "a"}});
  call("start_command", {{"id", "b"}});
  wait_status("a", "exited");
  wait_status("b", "exited");
  Json logs = call("get_logs")["ok"];
  // The command line, the start line, three lines of output and the exit line make 6, so index 2
  // is the first output line. The other command prints one line and has 4.
  ASSERT_EQ(logs["a"].size(), 6u);
  EXPECT_EQ(logs["a"][2]["text"], "line 1");
  EXPECT_EQ(call("clear_logs", {{"id", "a"}}), (Json{{"id", 4}, {"ok", nullptr}}));
  logs = call("get_logs")["ok"];
  // The cleared id stays in the reply with an empty array; a missing key would read as null here
  // and fail the comparison.
  EXPECT_EQ(logs["a"], Json::array());
  EXPECT_EQ(logs["b"].size(), 4u);
}

TEST_F(BridgeRuns, StopAndRestartGoThroughStoppingToTheirEnd) {
  start_bridge({helper_def("a", "sleep -1", work_dir())});
  call("start_command", {{"id", "a"}});
  const long first = wait_status("a", "running")["pid"];
  // Held from while it runs: its pid may be handed to another process once it has ended.
  const ProcessWatch first_run(first);
  ASSERT_TRUE(first_run.valid());
  EXPECT_EQ(call("restart_command", {{"id", "a"}}), (Json{{"id", 2}, {"ok", nullptr}}));
  wait_status("a", "stopping");
  // The new run: the first status after "stopping" that carries a pid (the one between has
  // none), running once the first run has ended, and "stopped" never published. Its pid may
  // equal the first one's: that pid was free again.
  // Lines read while waiting for the reply or for "stopping" may hold it already.
  auto is_new_run = [](const Json& j) {
    return j.value("event", "") == "status" && j["payload"]["id"] == "a" &&
           j["payload"]["pid"].is_number();
  };
  auto stopping = std::find_if(seen_.begin(), seen_.end(), [](const Json& j) {
    return j.value("event", "") == "status" && j["payload"]["state"] == "stopping";
  });
  ASSERT_NE(stopping, seen_.end());
  Json again;
  // The search begins after "stopping" so that the first run's own status, which also carries a
  // pid, is not taken for the new one.
  if (auto found = std::find_if(std::next(stopping), seen_.end(), is_new_run); found != seen_.end())
    again = (*found)["payload"];
  while (again.is_null()) {
    auto line = bridge_->read_line();
    // End of output or a timeout leaves the value null, which the ASSERT after the loop reports.
    if (!line)
      break;
    Json j = Json::parse(*line);
    seen_.push_back(j);
    if (is_new_run(j))
      again = j["payload"];
  }
  ASSERT_FALSE(again.is_null());
  EXPECT_EQ(again["state"], "running");
  EXPECT_TRUE(first_run.ended()) << "the new run started before the first had ended";
  // A restart differs from a stop here. It also makes the later wait for "stopped" sound, because
  // wait_status would otherwise return an old one from seen_.
  for (const Json& s : status_events("a"))
    EXPECT_NE(s["state"], "stopped");
  EXPECT_EQ(call("stop_command", {{"id", "a"}}), (Json{{"id", 3}, {"ok", nullptr}}));
  const Json stopped = wait_status("a", "stopped");
  EXPECT_EQ(stopped["pid"], nullptr);
  EXPECT_TRUE(first_run.ended());
}

TEST_F(BridgeRuns, EndOfInputEndsEveryTreeAndExitsWithZero) {
  const std::string pid_file = work_dir() + "/child.pid";
  Json keep = helper_def("keep", "exit 1", work_dir());
  keep["autoRestart"] = true;
  start_bridge(
      {helper_def("tree", "spawn-child -1 " + pid_file + " sleep -1", work_dir(), true), keep});
  call("start_command", {{"id", "keep"}});
  // In this state a restart is pending, so the end of input arrives while the bridge still has a
  // run to start.
  wait_status("keep", "restarting");
  const ProcessWatch parent(wait_status("tree", "running")["pid"].get<long>());
  // The helper writes the pid of the process it spawned, which lets the test follow the grandchild
  // that the bridge reports no status for.
  const ProcessWatch child(std::stol(wait_for_file(pid_file)));
  ASSERT_TRUE(parent.valid() && child.valid());

  bridge_->close_input();
  const std::vector<std::string> rest = bridge_->read_all();
  const int status = bridge_->wait();
  // Tells a normal exit from death by a signal; WEXITSTATUS has a meaning only in the first case.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(parent.ended());
  EXPECT_TRUE(child.ended());
  // No run started on the way out: the pending keep-alive restart was dropped.
  int starts = 0;
  // Start lines may have been read before the input was closed or after it, so both parts are
  // searched together.
  std::vector<Json> all = seen_;
  for (const std::string& line : rest)
    all.push_back(Json::parse(line));
  for (const Json& j : all) {
    if (j.value("event", "") != "logs")
      continue;
    for (const Json& batch : j["payload"]) {
      for (const Json& l : batch["lines"])
        starts += l["text"].get<std::string>().starts_with("Started") ? 1 : 0;
    }
  }
  // One start for the tree and one for the keep-alive command; a third would mean that the pending
  // restart went ahead.
  EXPECT_LE(starts, 2);
  for (const std::string& line : rest) {
    const Json j = Json::parse(line);
    if (j.value("event", "") == "status" && j["payload"]["id"] == "keep") {
      EXPECT_NE(j["payload"]["state"], "running") << line;
    }
  }
}

TEST_F(BridgeRuns, QuitAppAnswersThenEndsEveryTreeWithInputStillOpen) {
  const std::string pid_file = work_dir() + "/child.pid";
  start_bridge({helper_def("tree", "spawn-child -1 " + pid_file + " sleep -1", work_dir(), true)});
  const ProcessWatch parent(wait_status("tree", "running")["pid"].get<long>());
  const ProcessWatch child(std::stol(wait_for_file(pid_file)));
  ASSERT_TRUE(parent.valid() && child.valid());

  const Json reply = call("quit_app");
  // The reply must arrive although the bridge is about to end, so the quit cannot simply cut off
  // the output.
  EXPECT_EQ(reply, (Json{{"id", last_id_}, {"ok", nullptr}}));
  // Read after the quit: not started, so never answered. The bridge may already be gone.
  (void)bridge_->send(Json{{"id", 99}, {"cmd", "get_commands"}, {"args", Json::object()}}.dump());
  // The input is still open here, so the output can end only because of the quit, not through end
  // of input.
  const std::vector<std::string> rest = bridge_->read_all();
  const int status = bridge_->wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(parent.ended());
  EXPECT_TRUE(child.ended());
  // After the quit's own reply no line with an id may follow, which shows that the late request
  // got no answer.
  for (const std::string& line : rest)
    EXPECT_FALSE(Json::parse(line).contains("id")) << line;
}

// A "usage" event and when it arrived, in seconds from the start of the reading.
struct TimedUsage {
  double at_s;
  Json payload;
};

TEST_F(BridgeRuns, UsageEventsComeEveryTwoSecondsOnlyWhileWatched) {
  const std::string port_file = work_dir() + "/port";
  start_bridge({helper_def("idle", "sleep -1", work_dir(), true),
                helper_def("web", "listen tcp4 " + port_file + " sleep -1", work_dir(), true)});
  wait_status("idle", "running");
  wait_status("web", "running");
  const int port = std::stoi(wait_for_file(port_file));

  // The "usage" events read for `period`; every other line goes to `seen_`.
  auto read_usage = [&](std::chrono::milliseconds period) {
    std::vector<TimedUsage> usage;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + period;
    while (true) {
      // The time left is worked out anew for each line, so status or log events arriving in
      // between do not lengthen the period.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        break;
      std::optional<std::string> line = bridge_->read_line(left);
      if (!line)
        break;
      Json j = Json::parse(*line);
      if (j.value("event", "") == "usage")
        usage.push_back(
            {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
             j["payload"]});
      else
        seen_.push_back(std::move(j));
    }
    return usage;
  };
  auto ids_of = [](const Json& payload) {
    std::vector<std::string> ids;
    for (const Json& entry : payload)
      ids.push_back(entry["id"]);
    std::sort(ids.begin(), ids.end());
    return ids;
  };

  // 2.5 s is longer than the 2 s interval, so a monitor that was running would have sent at least
  // one event.
  EXPECT_TRUE(read_usage(std::chrono::milliseconds(2500)).empty()) << "usage while not watched";

  EXPECT_EQ(call("watch_usage", {{"on", true}})["ok"], nullptr);
  // Events are due at about 0, 2 and 4 s, and the next at 6 s, so 4.8 s holds three with room for
  // delay on either side.
  std::vector<TimedUsage> on = read_usage(std::chrono::milliseconds(4800));
  ASSERT_EQ(on.size(), 3u);  // at once, then after 2 s and 4 s
  EXPECT_LT(on[0].at_s, 1.0);
  for (std::size_t i = 1; i < on.size(); ++i)
    EXPECT_NEAR(on[i].at_s - on[i - 1].at_s, 2.0, 0.5);
  const Json& last = on.back().payload;
  EXPECT_EQ(ids_of(last), (std::vector<std::string>{"idle", "web"}));
  for (const Json& entry : last) {
    EXPECT_EQ(entry["processes"], 1) << entry;
    EXPECT_GT(entry["memory"].get<double>(), 0) << entry;
    // Zero is allowed, as a sleeping process may use no measurable CPU during an interval.
    EXPECT_GE(entry["cpu"].get<double>(), 0) << entry;
    const Json expected =
        entry["id"] == "web"
            ? Json::array({{{"proto", "tcp"}, {"address", "127.0.0.1"}, {"port", port}}})
            : Json::array();
    EXPECT_EQ(entry["ports"], expected);
  }

  call("stop_command", {{"id", "idle"}});
  wait_status("idle", "stopped");
  std::vector<TimedUsage> after_stop = read_usage(std::chrono::milliseconds(2500));
  // Guards the back() on the next line; one interval fits in the period read, so an event is due.
  ASSERT_FALSE(after_stop.empty());
  EXPECT_EQ(ids_of(after_stop.back().payload), std::vector<std::string>{"web"});

  EXPECT_EQ(call("watch_usage", {{"on", false}})["ok"], nullptr);
  EXPECT_TRUE(read_usage(std::chrono::milliseconds(2500)).empty()) << "usage after watching ended";

  EXPECT_EQ(call("watch_usage")["err"],
            "invalid args `on` for command `watch_usage`: command watch_usage missing required key "
            "on");
  // The number 1 is refused and not taken as true: the argument has to be a JSON boolean.
  EXPECT_EQ(call("watch_usage", {{"on", 1}})["err"],
            "invalid args `on` for command `watch_usage`: invalid type: integer `1`, expected a "
            "boolean");
}

TEST_F(BridgeRuns, AFailedStartOnATakenPortNamesWhoHoldsIt) {
  // One port held by another ostrel command, one by this test itself.
  const std::string port_file = work_dir() + "/port";
  const int own = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the system pick a free port; getsockname then writes the chosen one back into the
  // same address before it is read.
  base::SocketAddress address = base::loopback_address(AF_INET, 0);
  ASSERT_EQ(::bind(own, address.get(), address.size), 0);
  ASSERT_EQ(::listen(own, 1), 0);
  ::getsockname(own, address.get(), &address.size);
  const int own_port = address.port();

  start_bridge({helper_def("server", "listen tcp4 " + port_file + " sleep -1", work_dir(), true)});
  const long server_pid = wait_status("server", "running")["pid"].get<long>();
  const int server_port = std::stoi(wait_for_file(port_file));

  struct Case {
    const char* id;
    int port;
    std::string line;
  };
  // The first holder is a run of this bridge, so its line ends with the command's name. The second
  // is the test process, known to ostrel only by process name and pid.
  const Case kCases[] = {
      {"second", server_port,
       "Port " + std::to_string(server_port) + " is in use by ostrel-test-helper (pid " +
           std::to_string(server_pid) + ") \xE2\x80\x94 the command Helper server in ostrel"},
      {"third", own_port,
       "Port " + std::to_string(own_port) + " is in use by tools_tests (pid " +
           std::to_string(::getpid()) + ")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    // These definitions are saved while the bridge runs because their ports are not known until
    // the sockets are listening.
    call("save_command",
         {{"def", helper_def(c.id, "listen-on " + std::to_string(c.port), work_dir())}});
    // The start itself succeeds, since the helper does launch; the conflict shows up afterwards as
    // a run that fails.
    EXPECT_EQ(call("start_command", {{"id", c.id}})["ok"], nullptr);
    wait_status(c.id, "failed");
    const Json lines = call("get_logs")["ok"][c.id];
    // The indexes below count back from the end, and size() - 3 would wrap round on a shorter
    // array.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(
        lines[lines.size() - 3]["text"],
        "Error: listen EADDRINUSE: address already in use 127.0.0.1:" + std::to_string(c.port));
    EXPECT_EQ(lines[lines.size() - 2]["text"], "Exited with code 1");
    EXPECT_EQ(lines.back()["text"], c.line);
    EXPECT_EQ(lines.back()["kind"], "s");
  }
  ::close(own);
}

TEST_F(BridgeRuns, AResumeEventRestartsTheMarkedRunningCommandsOnceItSettles) {
  Json marked = helper_def("t", "sleep -1", work_dir(), true);
  marked["restartOnResume"] = true;
  // The second command has no restartOnResume and serves as the control: it must keep its pid
  // through both events.
  start_bridge({marked, helper_def("p", "sleep -1", work_dir(), true)});
  wait_status("t", "running");
  const long plain = wait_status("p", "running")["pid"];
  EXPECT_EQ(call("resume_event", {{"reason", "network"}}), (Json{{"id", 1}, {"ok", nullptr}}));
  // Two reasons arrive one after the other. The checks below expect them to settle into a single
  // restart, logged with the wake-up text and not the network one.
  EXPECT_EQ(call("resume_event", {{"reason", "sleep"}}), (Json{{"id", 2}, {"ok", nullptr}}));
  wait_status("t", "stopping");
  Json again;
  // Reads on by hand because wait_status would find the first run's "running" status in seen_ and
  // return at once.
  while (auto line = bridge_->read_line()) {
    Json j = Json::parse(*line);
    seen_.push_back(j);
    if (j.value("event", "") == "status" && j["payload"]["id"] == "t" &&
        j["payload"]["pid"].is_number()) {
      again = j["payload"];
      break;
    }
  }
  ASSERT_TRUE(again.is_object()) << "t never ran again";
  const Json logs = call("get_logs")["ok"];
  auto count = [&](const std::string& id, const std::string& text) {
    return std::count_if(logs[id].begin(), logs[id].end(),
                         [&](const Json& l) { return l["text"] == text; });
  };
  // A count, not a mere search, so a second restart for the same pair of events would fail the
  // test.
  EXPECT_EQ(count("t", "Restarted after the machine woke up"), 1);
  EXPECT_EQ(count("t", "Restarted after a network change"), 0);
  EXPECT_EQ(count("p", "Restarted after the machine woke up"), 0);
  const Json statuses = call("get_status")["ok"];
  for (const Json& s : statuses) {
    if (s["id"] == "p") {
      EXPECT_EQ(s["pid"], plain);
    }
  }
}

}  // namespace
}  // namespace ostrel
