#include "runner/line_store.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace ostrel::runner {
namespace {

// The store must behave exactly like the plain queue it replaces: the newest kLogCapacity lines,
// and a pending count that drops kPendingDrop at once when full.
class ReferenceLog {
 public:
  void append(LogLine line) {
    if (log_.size() >= kLogCapacity)
      log_.pop_front();
    if (pending_ >= kPendingCapacity)
      pending_ -= kPendingDrop;
    ++pending_;
    log_.push_back(std::move(line));
  }
  std::vector<LogLine> lines() const { return {log_.begin(), log_.end()}; }
  std::vector<LogLine> take_pending() {
    std::vector<LogLine> out(log_.end() - static_cast<std::ptrdiff_t>(pending_), log_.end());
    pending_ = 0;
    return out;
  }
  void clear() {
    log_.clear();
    pending_ = 0;
  }

 private:
  std::deque<LogLine> log_;
  std::size_t pending_ = 0;
};

LogLine numbered(std::uint64_t seq, std::string text) {
  static constexpr LogKind kKinds[] = {LogKind::out, LogKind::err, LogKind::system};
  return {seq, 1'700'000'000'000 + static_cast<std::int64_t>(seq), kKinds[seq % 3],
          std::move(text)};
}

void append(LineStore& store, ReferenceLog& reference, const LogLine& line) {
  store.append(line.seq, line.ts, line.kind, line.text);
  reference.append(line);
}

// Random lengths from empty to the longest cleaned line (4000 four-byte characters and " …"),
// mostly short, with the text derived from the number so that a misplaced byte shows.
TEST(LineStore, MatchesAPlainQueueThroughWrapsGrowthAndShrinking) {
  std::mt19937 random(14);
  LineStore store;
  ReferenceLog reference;
  std::uint64_t seq = 1;
  auto text_for = [&](std::uint64_t n, std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
      text[i] = static_cast<char>('a' + (n + i) % 26);
    return text;
  };
  // Phases: short lines past the capacity, long ones (the ring grows), short ones again (it
  // shrinks), with pump passes, a get_logs copy and a clear in between.
  const struct {
    std::size_t lines;
    std::size_t max_length;
  } kPhases[] = {{12'000, 120}, {6'000, 16'004}, {11'000, 80}, {7'000, 3}};
  for (const auto& phase : kPhases) {
    SCOPED_TRACE(phase.max_length);
    for (std::size_t i = 0; i < phase.lines; ++i) {
      const std::size_t length = random() % 8 == 0 ? random() % (phase.max_length + 1)
                                                   : random() % (phase.max_length / 3 + 1);
      append(store, reference, numbered(seq, text_for(seq, length)));
      ++seq;
      if (random() % 997 == 0) {
        ASSERT_EQ(store.take_pending().to_lines(), reference.take_pending());
      }
      if (random() % 4999 == 0) {
        ASSERT_EQ(store.lines(), reference.lines());
      }
    }
    ASSERT_EQ(store.size(), kLogCapacity);
    ASSERT_EQ(store.lines(), reference.lines());
    ASSERT_EQ(store.copy_all().to_lines(), reference.lines());
    ASSERT_EQ(store.take_pending().to_lines(), reference.take_pending());
  }
  // After the long lines the bytes are given back: short lines hold a small ring.
  EXPECT_LT(store.memory_bytes(), kLogCapacity * sizeof(detail::LineRecord) + 64 * 1024);
  store.clear();
  reference.clear();
  EXPECT_EQ(store.memory_bytes(), 0u);
  EXPECT_TRUE(store.lines().empty());
  EXPECT_TRUE(store.take_pending().empty());
  append(store, reference, numbered(seq, "after clear"));
  EXPECT_EQ(store.lines(), reference.lines());
  EXPECT_EQ(store.take_pending().to_lines(), reference.take_pending());
}

// Lines of equal length that do not divide the ring: texts keep landing at its end, where the
// next one does not fit and starts again at its beginning.
TEST(LineStore, CopiesLinesWhoseTextsReachTheEndOfTheRing) {
  for (std::size_t length : {0u, 1u, 7u, 79u, 80u, 1000u}) {
    SCOPED_TRACE(length);
    LineStore store;
    ReferenceLog reference;
    for (std::uint64_t seq = 1; seq <= 2 * kLogCapacity + 123; ++seq) {
      append(store, reference,
             numbered(seq, std::string(length, static_cast<char>('A' + seq % 26))));
      if (seq % 1234 == 0) {
        ASSERT_EQ(store.copy_pending().to_lines(), reference.take_pending());
        store.take_pending();
      }
    }
    EXPECT_EQ(store.lines(), reference.lines());
    EXPECT_EQ(store.front().seq, kLogCapacity + 124);
    EXPECT_EQ(store.back().seq, 2 * kLogCapacity + 123);
  }
}

// A full log of lines such as a flood prints keeps a ring little larger than its texts, before
// and after the ring wraps, however the length divides into it.
TEST(LineStore, AFullLogHoldsLittleMoreThanItsTexts) {
  for (std::size_t length : {79u, 200u, 1000u}) {
    SCOPED_TRACE(length);
    LineStore store;
    ReferenceLog reference;
    const std::size_t texts = kLogCapacity * length;
    const std::size_t records = kLogCapacity * sizeof(detail::LineRecord);
    for (std::uint64_t seq = 1; seq <= 3 * kLogCapacity; ++seq) {
      append(store, reference,
             numbered(seq, std::string(length, static_cast<char>('a' + seq % 26))));
      if (seq % kLogCapacity == 0) {
        EXPECT_LE(store.memory_bytes(), records + texts + texts / 16 + length + 1);
      }
    }
    EXPECT_EQ(store.lines(), reference.lines());
  }
}

TEST(LineStore, PendingDropsFiveHundredAtOnceAndCopiesKeepTheCount) {
  LineStore store;
  for (std::uint64_t seq = 1; seq <= kPendingCapacity + 1; ++seq)
    store.append(seq, 0, LogKind::out, "x");
  EXPECT_EQ(store.pending(), kPendingCapacity - kPendingDrop + 1);
  const LineStore copy = store;
  EXPECT_EQ(copy.pending(), store.pending());
  EXPECT_EQ(copy.lines(), store.lines());
  // A moved-from store is empty and usable again.
  LineStore moved = copy;
  LineStore taker = std::move(moved);
  EXPECT_EQ(taker.lines(), store.lines());
  EXPECT_EQ(moved.size(), 0u);  // NOLINT(bugprone-use-after-move): defined to be empty
  EXPECT_EQ(moved.memory_bytes(), 0u);
  moved.append(1, 0, LogKind::out, "again");
  EXPECT_EQ(moved.back().text, "again");
  const LineBatch batch = store.take_pending();
  ASSERT_EQ(batch.size(), kPendingCapacity - kPendingDrop + 1);
  EXPECT_EQ(batch[0].seq, kPendingDrop + 1);
  EXPECT_EQ(store.pending(), 0u);
  EXPECT_EQ(store.size(), kLogCapacity);
}

}  // namespace
}  // namespace ostrel::runner
