// ostrel-bridge as a black box for the run and log commands: starting, stopping and reading
// commands through standard input, with ostrel-test-helper as the commands.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bridge_process.h"
#include "fakes/temp_dir.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using fakes::BridgeProcess;
using fakes::TempDir;
using Json = nlohmann::json;

const std::string kHelper = OSTREL_BIN_DIR "/ostrel-test-helper";

// A definition that runs the test helper with `steps`, in the folder `cwd`.
Json helper_def(const std::string& id, const std::string& steps, const std::string& cwd,
                bool on_startup = false) {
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
              {"inTerminal", false}};
}

// The text of a file another process writes, once it is there.
std::string wait_for_file(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(path) || fs::file_size(path) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "never written: " << path;
      return "0";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return fakes::read_bytes(path);
}

// Gone, or ended and only waiting to be reaped.
bool process_ended(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  if (text.empty())
    return true;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() &&
         (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

class BridgeRuns : public ::testing::Test {
 protected:
  // Writes the catalogue `defs`, then starts ostrel-bridge on it.
  void start_bridge(const std::vector<Json>& defs = {}) {
    fs::create_directories(data_dir());
    fakes::write_bytes(data_dir() / "commands.json",
                       Json{{"version", 1}, {"commands", defs}}.dump(2));
    bridge_ = std::make_unique<BridgeProcess>(data_dir());
    ASSERT_TRUE(bridge_->started());
  }

  fs::path data_dir() const { return dir_.path() / "data"; }
  std::string work_dir() const { return dir_.path().string(); }

  // Sends one call; returns its reply, and keeps every line read on the way in `seen_`.
  Json call(const std::string& cmd, const Json& args = Json::object()) {
    const int id = ++last_id_;
    EXPECT_TRUE(bridge_->send(Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump()));
    while (auto line = bridge_->read_line()) {
      Json j = Json::parse(*line);
      if (j.contains("id") && j["id"] == id)
        return j;
      seen_.push_back(std::move(j));
    }
    ADD_FAILURE() << "no reply to " << cmd;
    return Json();
  }

  // Reads on until a "status" event for `id` in `state` arrives (or was already seen); returns
  // its payload.
  Json wait_status(const std::string& id, const std::string& state) {
    auto matches = [&](const Json& j) {
      return j.value("event", "") == "status" && j["payload"]["id"] == id &&
             j["payload"]["state"] == state;
    };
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

  std::vector<Json> status_events(const std::string& id) const {
    std::vector<Json> out;
    for (const Json& j : seen_) {
      if (j.value("event", "") == "status" && j["payload"]["id"] == id)
        out.push_back(j["payload"]);
    }
    return out;
  }

  TempDir dir_;
  std::unique_ptr<BridgeProcess> bridge_;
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
  ASSERT_EQ(statuses.size(), 2u);
  // Both start-up statuses came before the first reply, in catalogue order.
  ASSERT_GE(seen_.size(), 2u);
  EXPECT_EQ(seen_[0]["payload"]["id"], "first");
  EXPECT_EQ(seen_[0]["payload"]["state"], "failed");
  EXPECT_EQ(seen_[1]["payload"]["id"], "second");
  EXPECT_EQ(seen_[1]["payload"]["state"], "running");
  const Json logs = call("get_logs")["ok"];
  ASSERT_TRUE(logs.contains("first"));
  ASSERT_EQ(logs["first"].size(), 1u);
  EXPECT_EQ(logs["first"][0]["text"],
            "Failed to start: folder not found: " + work_dir() + "/missing");
  EXPECT_FALSE(logs.contains("manual"));
}

TEST_F(BridgeRuns, CommandsForIdsThatNeverRanResolveQuietly) {
  start_bridge({helper_def("a", "exit 0", work_dir())});
  EXPECT_EQ(call("stop_command", {{"id", "a"}}), (Json{{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(call("clear_logs", {{"id", "a"}}), (Json{{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(call("stop_command", {{"id", "nope"}}), (Json{{"id", 3}, {"ok", nullptr}}));
  EXPECT_EQ(call("clear_logs", {{"id", "nope"}}), (Json{{"id", 4}, {"ok", nullptr}}));
  EXPECT_EQ(call("get_status"), (Json{{"id", 5}, {"ok", Json::array()}}));
  EXPECT_TRUE(seen_.empty()) << seen_.front().dump();

  EXPECT_EQ(call("restart_command", {{"id", "nope"}}),
            (Json{{"id", 6}, {"err", "Unknown command"}}));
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
  EXPECT_EQ(call("start_command", {{"id", "missing"}}),
            (Json{{"id", 1}, {"err", "program not found: no-such-program-of-ostrel"}}));
  EXPECT_EQ(call("start_command", {{"id", "empty"}}),
            (Json{{"id", 2}, {"err", "the command is empty"}}));
  EXPECT_EQ(call("open_in_terminal", {{"id", "empty"}}),
            (Json{{"id", 3}, {"err", "the command is empty"}}));
  EXPECT_EQ(call("open_in_terminal", {{"id", "zz"}}),
            (Json{{"id", 4}, {"err", "Unknown command"}}));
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
  ASSERT_EQ(logs["a"].size(), 6u);
  EXPECT_EQ(logs["a"][2]["text"], "line 1");
  EXPECT_EQ(call("clear_logs", {{"id", "a"}}), (Json{{"id", 4}, {"ok", nullptr}}));
  logs = call("get_logs")["ok"];
  EXPECT_EQ(logs["a"], Json::array());
  EXPECT_EQ(logs["b"].size(), 4u);
}

TEST_F(BridgeRuns, StopAndRestartGoThroughStoppingToTheirEnd) {
  start_bridge({helper_def("a", "sleep -1", work_dir())});
  call("start_command", {{"id", "a"}});
  const long first = wait_status("a", "running")["pid"];
  EXPECT_EQ(call("restart_command", {{"id", "a"}}), (Json{{"id", 2}, {"ok", nullptr}}));
  wait_status("a", "stopping");
  // The new run: running again with another pid, and "stopped" never published.
  Json again;
  while (auto line = bridge_->read_line()) {
    Json j = Json::parse(*line);
    seen_.push_back(j);
    if (j.value("event", "") == "status" && j["payload"]["pid"].is_number() &&
        j["payload"]["pid"] != first) {
      again = j["payload"];
      break;
    }
  }
  ASSERT_FALSE(again.is_null());
  EXPECT_EQ(again["state"], "running");
  for (const Json& s : status_events("a"))
    EXPECT_NE(s["state"], "stopped");
  EXPECT_EQ(call("stop_command", {{"id", "a"}}), (Json{{"id", 3}, {"ok", nullptr}}));
  const Json stopped = wait_status("a", "stopped");
  EXPECT_EQ(stopped["pid"], nullptr);
  EXPECT_TRUE(process_ended(first));
}

TEST_F(BridgeRuns, EndOfInputEndsEveryTreeAndExitsWithZero) {
  const std::string pid_file = work_dir() + "/child.pid";
  Json keep = helper_def("keep", "exit 1", work_dir());
  keep["autoRestart"] = true;
  start_bridge(
      {helper_def("tree", "spawn-child -1 " + pid_file + " sleep -1", work_dir(), true), keep});
  call("start_command", {{"id", "keep"}});
  wait_status("keep", "restarting");
  const long parent = wait_status("tree", "running")["pid"];
  const long child = std::stol(wait_for_file(pid_file));

  bridge_->close_input();
  const std::vector<std::string> rest = bridge_->read_all();
  const int status = bridge_->wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(process_ended(parent));
  EXPECT_TRUE(process_ended(child));
  // No run started on the way out: the pending keep-alive restart was dropped.
  int starts = 0;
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
  EXPECT_LE(starts, 2);
  for (const std::string& line : rest) {
    const Json j = Json::parse(line);
    if (j.value("event", "") == "status" && j["payload"]["id"] == "keep") {
      EXPECT_NE(j["payload"]["state"], "running") << line;
    }
  }
}

}  // namespace
}  // namespace ostrel
