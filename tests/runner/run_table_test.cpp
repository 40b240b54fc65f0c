#include "runner/run_table.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fakes/manual_clock.h"

namespace ostrel::runner {
namespace {

std::map<std::string, std::vector<LogLine>> by_id(const RunTable::Batches& batches) {
  return {batches.begin(), batches.end()};
}

// A pump's pass takes what a log has pending; the next pass that finds it quiet packs it, and its
// lines read back the same. A log that keeps getting lines is not packed.
TEST(RunTable, APassPacksTheLogsThatGotNoLineSinceThePassBefore) {
  RunTable table(std::make_shared<fakes::ManualClock>());
  auto push = [&](const std::string& id, int lines) {
    RunTable::Locked locked = table.lock();
    CommandRun& run = locked.find_or_create(id);
    for (int i = 0; i < lines; ++i)
      locked.push_line(run, LogKind::out, "line " + std::to_string(i) + std::string(70, '.'));
  };
  auto memory = [&](const std::string& id) {
    RunTable::Locked locked = table.lock();
    return locked.find(id)->log.memory_bytes();
  };
  push("quiet", 3000);
  push("busy", 3000);
  EXPECT_EQ(table.take_pending().size(), 2u);
  table.pack_quiet();
  const std::size_t unpacked = memory("quiet");
  EXPECT_EQ(memory("busy"), unpacked);
  const RunTable::Batches before = table.logs();

  push("busy", 1);
  const RunTable::PendingBatches second = table.take_pending();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].first, "busy");
  table.pack_quiet();
  EXPECT_LT(memory("quiet"), unpacked * 3 / 4);
  EXPECT_GE(memory("busy"), unpacked);
  RunTable::Batches after = table.logs();
  for (auto& [id, lines] : after) {
    if (id == "busy")
      lines.pop_back();
  }
  EXPECT_EQ(by_id(after), by_id(before));
}

}  // namespace
}  // namespace ostrel::runner
