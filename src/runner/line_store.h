// LineStore: one command's log, the newest kLogCapacity lines. New lines go into a LineRing; once
// the log goes quiet they are compressed into PackedLines, so that a log that is kept but not
// written costs little more than its compressed text. The newest lines are also counted as
// pending until the log pump takes them.
//
//   LineStore store;
//   store.append(seq, now, LogKind::out, "hello");
//   LineBatch fresh = store.take_pending();   // copies, the store keeps its lines
//   store.put_pack(PackedLines(store.lines_to_pack()));   // nothing new for a while
//   std::vector<LogLine> all = store.lines();
//
// Thread safety: plain values; the supervisor keeps each store under its run lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "runner/line_batch.h"
#include "runner/line_ring.h"
#include "runner/log_line.h"
#include "runner/packed_lines.h"

namespace ostrel::runner {

inline constexpr std::size_t kPendingCapacity = 5000;  // lines waiting for the next "logs" event
inline constexpr std::size_t kPendingDrop = 500;       // dropped at once when pending is full
// Lines are packed once their ring holds this much; fewer stay as they are.
inline constexpr std::size_t kPackMinBytes = 16 * 1024;

class LineStore {
 public:
  LineStore() = default;
  // A moved-from store is empty.
  LineStore(LineStore&& other) noexcept;
  LineStore& operator=(LineStore&& other) noexcept;
  // Copies keep the lines and the pending count.
  LineStore(const LineStore& other);
  LineStore& operator=(const LineStore& other);

  // Appends a numbered line; beyond kLogCapacity the oldest line goes. It is pending too; with
  // kPendingCapacity lines pending, the oldest kPendingDrop of them stop being pending.
  void append(std::uint64_t seq, std::int64_t ts, LogKind kind, std::string_view text);

  std::size_t size() const { return packed_count_ + ring_.size(); }
  bool empty() const { return size() == 0; }
  std::size_t pending() const { return pending_; }
  LogLine front() const { return copy_from(0)[0].to_line(); }
  LogLine back() const { return copy_from(size() - 1)[0].to_line(); }

  // Copies of every line, oldest first.
  std::vector<LogLine> lines() const;
  LineBatch copy_all() const { return copy_from(0); }
  // Copies of the pending lines, oldest first.
  LineBatch copy_pending() const { return copy_from(size() - pending_); }
  // The same, and none is pending afterwards.
  LineBatch take_pending();
  // Packing in two steps, so that the compression needs no lock: a copy of the lines appended
  // since the last pack (none while they take less than kPackMinBytes), then the pack made of
  // that copy, which takes the place of those lines unless the log changed meanwhile (the pack is
  // then dropped, and a later pass packs again). Line numbers must not repeat, as the run table's
  // do not.
  LineBatch lines_to_pack() const;
  void put_pack(PackedLines pack);
  // Forgets every line (and what was pending) and gives the memory back.
  void clear();

  // Bytes the store holds on the heap.
  std::size_t memory_bytes() const;

 private:
  // Copies of lines `first` to the newest.
  LineBatch copy_from(std::size_t first) const;
  void drop_oldest();

  std::vector<PackedLines> packed_;  // oldest first
  std::size_t packed_dropped_ = 0;   // lines of the first pack that are gone
  std::size_t packed_count_ = 0;     // lines of the packs that are not
  LineRing ring_;                    // the lines since the last pack
  std::size_t pending_ = 0;
};

}  // namespace ostrel::runner
