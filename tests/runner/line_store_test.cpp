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

// Both steps at once, as a quiet pass of the pump takes them.
void pack(LineStore& store) {
  if (const LineBatch lines = store.lines_to_pack(); !lines.empty())
    store.put_pack(PackedLines(lines));
}

// Packs taken at random points, of every size, while lines keep coming and the oldest go (some
// from a pack, some from the ring); the numbers and times step by any amount either way, and
// texts hold every byte value. Packs are read back line for line, and the pending count does not
// change.
TEST(LineStore, PackedLinesReadBackAsTheyWereAppended) {
  std::mt19937_64 random(18);
  LineStore store;
  ReferenceLog reference;
  std::uint64_t seq = 1;
  std::int64_t ts = 1'700'000'000'000;
  for (std::size_t i = 0; i < 4 * kLogCapacity; ++i) {
    seq += random() % 16 == 0 ? random() : random() % 3;
    ts = random() % 16 == 0 ? static_cast<std::int64_t>(random() >> 2) - (1ll << 61)
                            : ts + static_cast<std::int64_t>(random() % 5) - 2;
    std::string text(random() % 8 == 0 ? random() % 2000 : random() % 100, '\0');
    for (char& c : text)
      c = static_cast<char>(random());
    static constexpr LogKind kKinds[] = {LogKind::out, LogKind::err, LogKind::system};
    append(store, reference, {seq, ts, kKinds[random() % 3], std::move(text)});
    if (random() % 300 == 0) {
      const std::size_t pending = store.pending();
      pack(store);
      ASSERT_EQ(store.pending(), pending);
    }
    if (random() % 700 == 0) {
      ASSERT_EQ(store.copy_pending().to_lines(), reference.take_pending());
      store.take_pending();
    }
    if (random() % 2000 == 0) {
      ASSERT_EQ(store.lines(), reference.lines());
    }
  }
  pack(store);
  EXPECT_EQ(store.size(), kLogCapacity);
  EXPECT_EQ(store.lines(), reference.lines());
  EXPECT_EQ(store.front(), reference.lines().front());
  EXPECT_EQ(store.back(), reference.lines().back());
  EXPECT_EQ(store.take_pending().to_lines(), reference.take_pending());
  const LineStore copy = store;
  EXPECT_EQ(copy.lines(), reference.lines());

  // A pack of lines that are no longer the newest (one came meanwhile) is not put in.
  for (int i = 0; i < 300; ++i)
    append(store, reference, numbered(++seq, std::string(100, 'p')));
  const LineBatch stale = store.lines_to_pack();
  ASSERT_GE(stale.size(), 300u);
  append(store, reference, numbered(++seq, "meanwhile"));
  store.put_pack(PackedLines(stale));
  EXPECT_EQ(store.lines(), reference.lines());
}

// A full log of flood lines: packed, its texts and records take a fraction of what the ring held;
// lines appended afterwards push the packed ones out, and once every packed line has gone so has
// the pack. Too few lines to be worth packing stay as they are.
TEST(LineStore, PackingAQuietFullLogGivesMostOfItsMemoryBack) {
  LineStore store;
  ReferenceLog reference;
  auto flood_line = [](std::uint64_t n) {
    std::string text = "L" + std::to_string(1'000'000'000 + n) + " ";
    text.resize(79, 'x');
    return LogLine{n, 1'700'000'000'000 + static_cast<std::int64_t>(n / 50), LogKind::out, text};
  };
  std::uint64_t seq = 1;
  for (; seq <= kLogCapacity; ++seq)
    append(store, reference, flood_line(seq));
  const std::size_t ring = store.memory_bytes();
  pack(store);
  EXPECT_LT(store.memory_bytes(), kLogCapacity * (79 + 8));  // the records are gone
#ifndef _WIN32
  EXPECT_LT(store.memory_bytes(), ring / 10);  // and the texts compressed
#endif
  EXPECT_EQ(store.lines(), reference.lines());

  for (; seq <= 2 * kLogCapacity; ++seq)
    append(store, reference, flood_line(seq));
  EXPECT_EQ(store.lines(), reference.lines());
  EXPECT_LT(store.memory_bytes(), ring + 1024);  // the ring alone: the pack went with its lines

  LineStore few;
  few.append(1, 0, LogKind::out, "short");
  const std::size_t unpacked = few.memory_bytes();
  pack(few);
  EXPECT_EQ(few.memory_bytes(), unpacked);
  EXPECT_EQ(few.back().text, "short");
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
