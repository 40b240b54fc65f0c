#include "runner/line_store.h"

#include <utility>

namespace ostrel::runner {

LineStore::LineStore(LineStore&& other) noexcept {
  *this = std::move(other);
}

LineStore& LineStore::operator=(LineStore&& other) noexcept {
  if (this == &other)
    return *this;
  packed_ = std::exchange(other.packed_, {});
  packed_dropped_ = std::exchange(other.packed_dropped_, 0);
  packed_count_ = std::exchange(other.packed_count_, 0);
  ring_ = std::move(other.ring_);
  pending_ = std::exchange(other.pending_, 0);
  return *this;
}

LineStore::LineStore(const LineStore& other) {
  *this = other;
}

LineStore& LineStore::operator=(const LineStore& other) {
  if (this == &other)
    return *this;
  clear();
  const LineBatch all = other.copy_all();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const LineView line = all[i];
    append(line.seq, line.ts, line.kind, line.text);
  }
  pending_ = other.pending_;
  return *this;
}

void LineStore::drop_oldest() {
  if (packed_.empty()) {
    ring_.drop_oldest();
    return;
  }
  --packed_count_;
  if (++packed_dropped_ == packed_.front().size()) {
    packed_.erase(packed_.begin());
    packed_dropped_ = 0;
  }
}

void LineStore::append(std::uint64_t seq, std::int64_t ts, LogKind kind, std::string_view text) {
  static_assert(kPendingCapacity <= kLogCapacity, "pending lines must stay within the log");
  if (pending_ >= kPendingCapacity)
    pending_ -= kPendingDrop;
  if (size() == kLogCapacity)
    drop_oldest();
  ring_.append(seq, ts, kind, text);
  ++pending_;
}

LineBatch LineStore::copy_from(std::size_t first) const {
  LineBatch batch;
  std::size_t at = 0;  // the index of the current pack's first line that is not gone
  for (std::size_t k = 0; k < packed_.size(); ++k) {
    const std::size_t gone = k == 0 ? packed_dropped_ : 0;
    const std::size_t held = packed_[k].size() - gone;
    if (first < at + held)
      packed_[k].unpack(gone + (first > at ? first - at : 0), batch);
    at += held;
  }
  ring_.copy_to(first > at ? first - at : 0, batch);
  return batch;
}

std::vector<LogLine> LineStore::lines() const {
  return copy_all().to_lines();
}

LineBatch LineStore::take_pending() {
  LineBatch batch = copy_pending();
  pending_ = 0;
  return batch;
}

LineBatch LineStore::lines_to_pack() const {
  LineBatch lines;
  if (ring_.memory_bytes() >= kPackMinBytes)
    ring_.copy_to(0, lines);
  return lines;
}

void LineStore::put_pack(PackedLines pack) {
  // Every change appends a line of a new number, or clears the log.
  const std::size_t n = ring_.size();
  if (n == 0 || n != pack.size() || ring_[n - 1].seq != pack.newest_seq())
    return;
  packed_count_ += n;
  packed_.push_back(std::move(pack));
  ring_ = LineRing();
}

void LineStore::clear() {
  *this = LineStore();
}

std::size_t LineStore::memory_bytes() const {
  std::size_t bytes = ring_.memory_bytes() + packed_.capacity() * sizeof(PackedLines);
  for (const PackedLines& p : packed_)
    bytes += p.memory_bytes();
  return bytes;
}

}  // namespace ostrel::runner
