/*
 * Exercises the queue that holds output and usage events back from the page. The time is passed in
 * by hand as the last argument of arrive, so no test sleeps. An arrive either returns nothing, and
 * the event waits for take, or returns what is due, with held events ahead of the new one. Log
 * payloads are built by batches and read back by seqs_of, so most checks compare sequence numbers
 * rather than JSON text.
 */
#include "desktop/held_events.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ostrel::desktop {
namespace {

using nlohmann::json;

std::string line(int seq) {
  return json{
      {"seq", seq}, {"ts", 1000 + seq}, {"kind", "o"}, {"text", "line " + std::to_string(seq)}}
      .dump();
}

std::string batches(std::initializer_list<std::pair<std::string, std::vector<int>>> list) {
  json out = json::array();
  for (const auto& [id, seqs] : list) {
    json lines = json::array();
    for (int seq : seqs)
      lines.push_back(json::parse(line(seq)));
    out.push_back({{"id", id}, {"lines", lines}});
  }
  return out.dump();
}

// The seqs of each command in a "logs" payload, in payload order.
std::vector<std::pair<std::string, std::vector<int>>> seqs_of(const std::string& payload) {
  std::vector<std::pair<std::string, std::vector<int>>> out;
  for (const auto& batch : json::parse(payload)) {
    std::vector<int> seqs;
    for (const auto& l : batch["lines"])
      seqs.push_back(l["seq"].get<int>());
    out.emplace_back(batch["id"].get<std::string>(), seqs);
  }
  return out;
}

TEST(HeldEvents, OutputAndUsageWaitAndComeOutCoalesced) {
  HeldEvents held(100);
  EXPECT_TRUE(held.arrive("logs", batches({{"a", {1, 2}}}), 0).empty());
  EXPECT_TRUE(held.arrive("usage", R"([{"id":"a","cpu":1}])", 10).empty());
  EXPECT_TRUE(held.arrive("logs", batches({{"b", {7}}, {"a", {3}}}), 20).empty());
  EXPECT_TRUE(held.arrive("usage", R"([{"id":"a","cpu":2}])", 30).empty());
  EXPECT_FALSE(held.empty());

  std::vector<PageEvent> out = held.take();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name, "logs");
  using Seqs = std::vector<std::pair<std::string, std::vector<int>>>;
  EXPECT_EQ(seqs_of(out[0].payload_json), (Seqs{{"a", {1, 2, 3}}, {"b", {7}}}));
  // Each line as it came, fields and all.
  EXPECT_EQ(json::parse(out[0].payload_json)[0]["lines"][2], json::parse(line(3)));
  // Usage is replaced, not merged: the reading with cpu 2 pushes out the one with cpu 1.
  EXPECT_EQ(out[1], (PageEvent{"usage", R"([{"id":"a","cpu":2}])"}));

  EXPECT_TRUE(held.empty());
  EXPECT_TRUE(held.take().empty());
}

TEST(HeldEvents, KeepsTheNewestLinesOfEachCommand) {
  HeldEvents held(3);
  held.arrive("logs", batches({{"a", {1, 2}}, {"b", {1}}}), 0);
  held.arrive("logs", batches({{"a", {3, 4, 5}}}), 100);
  std::vector<PageEvent> out = held.take();
  ASSERT_EQ(out.size(), 1u);
  using Seqs = std::vector<std::pair<std::string, std::vector<int>>>;
  EXPECT_EQ(seqs_of(out[0].payload_json), (Seqs{{"a", {3, 4, 5}}, {"b", {1}}}));
}

TEST(HeldEvents, StateChangesGoOutAtOnceAfterWhatWaited) {
  HeldEvents held(100);
  held.arrive("logs", batches({{"a", {1}}}), 0);
  const std::string failed = R"({"id":"a","state":"failed"})";
  std::vector<PageEvent> out = held.arrive("status", failed, 5000);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name, "logs");  // the lines a failure notice may name come first
  EXPECT_EQ(out[1], (PageEvent{"status", failed}));

  // The run's last lines follow its status closely: they pass too, for a moment.
  out = held.arrive("logs", batches({{"a", {2}}}), 5000 + HeldEvents::kLiveMs - 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].name, "logs");
  // The live time excludes its end: output passes one millisecond before 5000 + kLiveMs and waits
  // at exactly that moment. The output that just passed did not extend it.
  EXPECT_TRUE(held.arrive("logs", batches({{"a", {3}}}), 5000 + HeldEvents::kLiveMs).empty());
}

TEST(HeldEvents, EveryOtherEventGoesOutAtOnce) {
  // A name the queue does not know must not be held, and it still flushes the waiting usage ahead
  // of itself.
  for (const char* name : {"commands", "status", "a-newer-core's-event"}) {
    HeldEvents held(100);
    held.arrive("usage", "[]", 0);
    std::vector<PageEvent> out = held.arrive(name, "[]", 10);
    ASSERT_EQ(out.size(), 2u) << name;
    EXPECT_EQ(out[0].name, "usage");
    EXPECT_EQ(out[1].name, name);
  }
}

TEST(HeldEvents, AnUnreadableLogsPayloadIsPassedOnAsItCame) {
  // In order: cut-off JSON, an object instead of an array, a numeric id, and a second batch
  // without lines. The last has a readable first batch, yet the payload must go out whole rather
  // than be half merged.
  for (std::string payload : {"{", R"({"id":"a"})", R"([{"id":1,"lines":[]}])",
                              R"([{"id":"a","lines":[]},{"id":"b"}])"}) {
    HeldEvents held(100);
    held.arrive("logs", batches({{"a", {1}}}), 0);
    std::vector<PageEvent> out = held.arrive("logs", payload, 10);
    ASSERT_EQ(out.size(), 2u) << payload;
    EXPECT_EQ(out[1], (PageEvent{"logs", payload}));
    EXPECT_TRUE(held.empty());
  }
}

TEST(HeldEvents, ClearForgetsEverything) {
  HeldEvents held(100);
  held.arrive("logs", batches({{"a", {1}}}), 0);
  held.arrive("usage", "[]", 0);
  // Both kinds are held at this point, so clear has to drop the output as well as the usage.
  held.clear();
  EXPECT_TRUE(held.empty());
  EXPECT_TRUE(held.take().empty());
}

}  // namespace
}  // namespace ostrel::desktop
