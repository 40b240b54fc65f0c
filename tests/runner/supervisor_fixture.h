// A supervisor over the fake host on virtual time, with helpers to drive and observe it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/fake_process_host.h"
#include "fakes/manual_clock.h"
#include "fakes/recording_event_sink.h"
#include "runner/supervisor.h"

namespace ostrel::runner::testing {

class SupervisorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    supervisor = Supervisor::create(
        {.host = host, .clock = clock, .events = events, .find_def = [this](const std::string& id) {
           return find_def(id);
         }});
  }

  // The definitions as the catalogue would give them: copies, looked up under their own lock.
  std::optional<catalogue::CommandDef> find_def(const std::string& id) {
    std::lock_guard lock(defs_mutex_);
    auto it = defs_.find(id);
    return it == defs_.end() ? std::nullopt : std::optional<catalogue::CommandDef>(it->second);
  }

  // Ends every run and waits for its threads, moving virtual time on for the ones that poll.
  void TearDown() override {
    host->terminate_ends_processes(true);
    supervisor->kill_all();
    for (int i = 0; i < 2000 && !supervisor->wait_for_run_threads(std::chrono::milliseconds(10));
         ++i)
      clock->advance(1000);
    EXPECT_TRUE(supervisor->wait_for_run_threads(std::chrono::milliseconds(0)))
        << "run threads still alive";
  }

  catalogue::CommandDef& define(const std::string& id, const std::string& command = "serve",
                                bool keep_alive = false) {
    std::lock_guard lock(defs_mutex_);
    catalogue::CommandDef def;
    def.id = id;
    def.name = "Name of " + id;
    def.command = command;
    def.cwd = "/work";
    def.shell = "cmd";
    def.auto_restart = keep_alive;
    // Ready by a line none of the fake processes prints unless a test says so: a command without
    // readyWhen would have a readiness timer sleep on the virtual clock beside the sleepers the
    // tests count. The tests of readiness set their own.
    def.ready_when = "line:^fixture never prints this$";
    return defs_[id] = def;
  }

  void edit(const std::string& id, const std::function<void(catalogue::CommandDef&)>& change) {
    std::lock_guard lock(defs_mutex_);
    change(defs_.at(id));
  }

  void remove_def(const std::string& id) {
    std::lock_guard lock(defs_mutex_);
    defs_.erase(id);
  }

  CommandStatus status(const std::string& id) {
    auto s = supervisor->status(id);
    EXPECT_TRUE(s.has_value()) << "no record for " << id;
    return s.value_or(CommandStatus{});
  }

  std::vector<std::string> log_texts(const std::string& id) {
    for (auto& [log_id, lines] : supervisor->logs()) {
      if (log_id == id) {
        std::vector<std::string> texts;
        for (const LogLine& line : lines)
          texts.push_back(line.text);
        return texts;
      }
    }
    return {};
  }

  std::vector<LogLine> log_lines(const std::string& id) {
    for (auto& [log_id, lines] : supervisor->logs()) {
      if (log_id == id)
        return lines;
    }
    return {};
  }

  // The "status" events for `id`, parsed, oldest first.
  std::vector<nlohmann::json> status_events(const std::string& id) {
    std::vector<nlohmann::json> out;
    for (const std::string& payload : events->payloads("status")) {
      auto j = nlohmann::json::parse(payload);
      if (j["id"] == id)
        out.push_back(j);
    }
    return out;
  }

  // Waits for a "status" event for `id` in `state`, recorded at or after index `from`; returns
  // the index after it, so that the next wait starts there.
  std::size_t wait_status(const std::string& id, std::string_view state, std::size_t from = 0) {
    const std::string needle = "\"id\":\"" + id + "\",\"state\":\"" + std::string(state) + "\"";
    const long at = events->wait_for(
        [&](const fakes::RecordedEvent& e) {
          return e.name == "status" && e.payload.find(needle) != std::string::npos;
        },
        from);
    EXPECT_GE(at, 0) << "no status event " << needle;
    return at < 0 ? events->size() : static_cast<std::size_t>(at) + 1;
  }

  // Waits until `count` threads sleep on the virtual clock, then moves it on by `ms`.
  void advance_when_waiting(std::int64_t ms, int count = 1) {
    ASSERT_TRUE(clock->wait_for_waiters(count)) << "nobody waits on the clock";
    clock->advance(ms);
  }

  std::shared_ptr<fakes::FakeProcessHost> host = std::make_shared<fakes::FakeProcessHost>();
  std::shared_ptr<fakes::ManualClock> clock = std::make_shared<fakes::ManualClock>();
  std::shared_ptr<fakes::RecordingEventSink> events = std::make_shared<fakes::RecordingEventSink>();
  std::shared_ptr<Supervisor> supervisor;

 private:
  std::mutex defs_mutex_;
  std::map<std::string, catalogue::CommandDef> defs_;
};

}  // namespace ostrel::runner::testing
