#include "runner/run_record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace ostrel::runner {
namespace {

LogLine line(std::uint64_t seq) {
  return {seq, 1000 + static_cast<std::int64_t>(seq), LogKind::out, "x"};
}

TEST(AppendLine, KeepsTheNewestFiveThousandInTheLog) {
  CommandRun run;
  for (std::uint64_t seq = 1; seq <= 5001; ++seq)
    append_line(run, line(seq));
  ASSERT_EQ(run.log.size(), 5000u);
  EXPECT_EQ(run.log.front().seq, 2u);
  EXPECT_EQ(run.log.back().seq, 5001u);
}

TEST(AppendLine, DropsFiveHundredPendingLinesAtOnceWhenFull) {
  CommandRun run;
  for (std::uint64_t seq = 1; seq <= 5000; ++seq)
    append_line(run, line(seq));
  ASSERT_EQ(pending_lines(run).size(), 5000u);
  append_line(run, line(5001));
  const auto pending = pending_lines(run);
  ASSERT_EQ(pending.size(), 4501u);
  EXPECT_EQ(pending.front().seq, 501u);
  EXPECT_EQ(pending.back().seq, 5001u);
  EXPECT_EQ(pending.back(), run.log.back());
  // Another 499 fill it again; the next one drops 500 more.
  for (std::uint64_t seq = 5002; seq <= 5500; ++seq)
    append_line(run, line(seq));
  EXPECT_EQ(pending_lines(run).size(), 5000u);
  append_line(run, line(5501));
  EXPECT_EQ(pending_lines(run).size(), 4501u);
  EXPECT_EQ(pending_lines(run).front().seq, 1001u);
}

TEST(StatusJson, WritesEveryKeyInOrderWithNulls) {
  struct Case {
    const char* what;
    CommandStatus status;
    const char* json;
  };
  const Case kCases[] = {
      {"restarting",
       {"a1", RunState::restarting, std::nullopt, 1735120000000, 1735120004000, 1, 2, 1735120012000,
        std::nullopt, std::nullopt, std::nullopt},
       R"({"id":"a1","state":"restarting","pid":null,"startedAt":1735120000000,)"
       R"("endedAt":1735120004000,"exitCode":1,"restarts":2,"nextRestartAt":1735120012000})"},
      {"fresh",
       {"b", RunState::idle, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       R"({"id":"b","state":"idle","pid":null,"startedAt":null,"endedAt":null,"exitCode":null,)"
       R"("restarts":0,"nextRestartAt":null})"},
      {"exit code above 2^31 is negative",
       {"c", RunState::failed, std::nullopt, 5, 6, static_cast<std::int32_t>(3221225786u), 0,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       R"({"id":"c","state":"failed","pid":null,"startedAt":5,"endedAt":6,)"
       R"("exitCode":-1073741510,"restarts":0,"nextRestartAt":null})"},
      {"running with a pid",
       {"d\"q", RunState::running, 4242u, 7, std::nullopt, std::nullopt, 0, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt},
       R"({"id":"d\"q","state":"running","pid":4242,"startedAt":7,"endedAt":null,)"
       R"("exitCode":null,"restarts":0,"nextRestartAt":null})"},
      {"an exit that means something says so last",
       {"e", RunState::failed, std::nullopt, 5, 6, 127, 0, std::nullopt,
        "The program was not found", std::nullopt, std::nullopt},
       R"({"id":"e","state":"failed","pid":null,"startedAt":5,"endedAt":6,"exitCode":127,)"
       R"("restarts":0,"nextRestartAt":null,"exitReason":"The program was not found"})"},
      {"a running command says whether it is ready, last",
       {"f", RunState::running, 7u, 5, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt,
        false, std::nullopt},
       R"({"id":"f","state":"running","pid":7,"startedAt":5,"endedAt":null,"exitCode":null,)"
       R"("restarts":0,"nextRestartAt":null,"ready":false})"},
      {"a waiting start names the commands it still waits for, after everything else",
       {"g", RunState::waiting, std::nullopt, 5, 6, std::nullopt, 0, std::nullopt, std::nullopt,
        std::nullopt, std::vector<std::string>{"db", "cache"}},
       R"({"id":"g","state":"waiting","pid":null,"startedAt":5,"endedAt":6,"exitCode":null,)"
       R"("restarts":0,"nextRestartAt":null,"waitingFor":["db","cache"]})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(status_json(c.status), c.json);
  }
}

TEST(StateNames, AreTheLowerCaseNamesAndActiveMeansFour) {
  struct Case {
    RunState state;
    const char* name;
    bool active;
  };
  constexpr Case kCases[] = {
      {RunState::idle, "idle", false},
      {RunState::running, "running", true},
      {RunState::stopping, "stopping", true},
      {RunState::stopped, "stopped", false},
      {RunState::exited, "exited", false},
      {RunState::failed, "failed", false},
      {RunState::restarting, "restarting", true},
      {RunState::waiting, "waiting", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(state_name(c.state), c.name);
    EXPECT_EQ(is_active(c.state), c.active);
  }
}

TEST(LogJson, WritesLinesBatchesAndLogObjects) {
  const LogLine s{812, 1735120004000, LogKind::system, "Exited with code 1"};
  const LogLine o{813, 1735120004001, LogKind::out, "caf\xC3\xA9 \x1b[31mred"};
  const LogLine e{814, 1735120004002, LogKind::err, "bad \xFF byte"};
  EXPECT_EQ(log_line_json(s),
            R"({"seq":812,"ts":1735120004000,"kind":"s","text":"Exited with code 1"})");
  // Non-ASCII is written as UTF-8, control characters escaped, invalid bytes replaced.
  EXPECT_EQ(log_line_json(o),
            "{\"seq\":813,\"ts\":1735120004001,\"kind\":\"o\",\"text\":\"caf\xC3\xA9 "
            "\\u001b[31mred\"}");
  EXPECT_EQ(log_line_json(e),
            "{\"seq\":814,\"ts\":1735120004002,\"kind\":\"e\",\"text\":\"bad \xEF\xBF\xBD byte\"}");
  EXPECT_EQ(log_batches_json({{"a", {s}}, {"b", {}}}),
            R"([{"id":"a","lines":[{"seq":812,"ts":1735120004000,"kind":"s",)"
            R"("text":"Exited with code 1"}]},{"id":"b","lines":[]}])");
  EXPECT_EQ(logs_json({{"a", {}}}), R"({"a":[]})");
  EXPECT_EQ(logs_json({}), "{}");
  EXPECT_EQ(status_list_json({}), "[]");
}

TEST(LogJson, EscapesTextExactlyAsTheJsonLibraryDoes) {
  std::string every_control;
  for (char c = 1; c < 0x20; ++c)
    every_control += c;
  const std::string kTexts[] = {
      "",
      "plain",
      "quote \" and backslash \\",
      every_control,
      "del \x7f",
      "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80",
      "slash / stays",
      std::string("nul\0in", 6),
  };
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    const LogLine line{7, 8, LogKind::err, text};
    nlohmann::ordered_json expected = {{"seq", 7}, {"ts", 8}, {"kind", "e"}, {"text", text}};
    EXPECT_EQ(log_line_json(line), expected.dump());
    EXPECT_EQ(nlohmann::json::parse(log_line_json(line))["text"], text);
  }
}

}  // namespace
}  // namespace ostrel::runner
