#include "runner/line_ring.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ostrel::runner {
namespace {

using detail::LineRecord;

// The byte ring starts at this size and never shrinks below it.
constexpr std::size_t kMinBytes = 1024;

}  // namespace

LineRing::LineRing(LineRing&& other) noexcept {
  *this = std::move(other);
}

LineRing& LineRing::operator=(LineRing&& other) noexcept {
  if (this == &other)
    return *this;
  records_ = std::exchange(other.records_, {});
  first_record_ = std::exchange(other.first_record_, 0);
  count_ = std::exchange(other.count_, 0);
  bytes_ = std::exchange(other.bytes_, nullptr);
  capacity_ = std::exchange(other.capacity_, 0);
  begin_ = std::exchange(other.begin_, 0);
  used_ = std::exchange(other.used_, 0);
  return *this;
}

std::size_t LineRing::wrap(std::size_t at) const {
  return at >= capacity_ ? at - capacity_ : at;
}

const LineRecord& LineRing::record(std::size_t i) const {
  std::size_t at = first_record_ + i;
  if (at >= records_.size())
    at -= records_.size();
  return records_[at];
}

LineView LineRing::operator[](std::size_t i) const {
  const LineRecord& r = record(i);
  // Texts never wrap around the ring's end (see append).
  return {r.seq, r.ts, r.kind(), std::string_view(bytes_.get() + r.offset, r.length())};
}

void LineRing::drop_oldest() {
  const LineRecord& oldest = record(0);
  const std::size_t next = count_ > 1 ? record(1).offset : begin_ + used_;
  // The oldest text's bytes, plus the gap left at the ring's end when the next text was laid
  // out from the start.
  const std::size_t freed = wrap(next + capacity_ - oldest.offset);
  begin_ = wrap(next);
  used_ -= count_ > 1 ? freed : used_;
  if (++first_record_ == records_.size())
    first_record_ = 0;
  --count_;
}

void LineRing::append(std::uint64_t seq, std::int64_t ts, LogKind kind, std::string_view text) {
  // Texts never wrap: one that does not fit before the ring's end starts at its beginning, and
  // the bytes skipped count as used until the line before it goes. The ring is laid out afresh
  // when a text does not fit, or when it holds eight times what it needs. While the log fills,
  // it then gets a quarter more room than it needs, so that this does not happen again soon;
  // once the log is full (and when it becomes full) only a sixteenth more: its size then only
  // changes as fast as its newest lines differ in length from the ones they replace.
  const std::size_t n = text.size();
  if (count_ == 0)
    begin_ = used_ = 0;
  std::size_t end = wrap(begin_ + used_);
  std::size_t skip = capacity_ != 0 && end + n > capacity_ ? capacity_ - end : 0;
  const std::size_t needed = used_ + n;
  const bool full = count_ + 1 == kLogCapacity;
  const bool becomes_full = full && records_.size() + 1 == kLogCapacity;
  if (used_ + skip + n >= capacity_ || (capacity_ > kMinBytes && needed < capacity_ / 8) ||
      becomes_full) {
    resize_bytes(std::max(kMinBytes, needed + needed / (full ? 16 : 4) + 1));
    end = used_;
    skip = 0;
  }
  const std::size_t offset = end + skip == capacity_ ? 0 : end + skip;
  std::memcpy(bytes_.get() + offset, text.data(), n);
  used_ += skip + n;

  const LineRecord r = LineRecord::make(seq, ts, kind, offset, n);
  if (records_.size() < kLogCapacity) {
    if (records_.size() == records_.capacity())  // doubling, but not past the ring's size
      records_.reserve(std::min(std::max<std::size_t>(16, 2 * records_.capacity()), kLogCapacity));
    records_.push_back(r);
  } else {
    std::size_t at = first_record_ + count_;
    if (at >= records_.size())
      at -= records_.size();
    records_[at] = r;
  }
  ++count_;
}

void LineRing::resize_bytes(std::size_t capacity) {
  auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t at = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    LineRecord& r = records_[(first_record_ + i) % records_.size()];
    std::memcpy(bytes.get() + at, bytes_.get() + r.offset, r.length());
    r.offset = static_cast<std::uint32_t>(at);
    at += r.length();
  }
  bytes_ = std::move(bytes);
  capacity_ = capacity;
  begin_ = 0;
  used_ = at;
}

void LineRing::copy_to(std::size_t from, LineBatch& out) const {
  std::size_t bytes = 0;
  for (std::size_t i = from; i < count_; ++i)
    bytes += record(i).length();
  out.reserve(count_ - from, bytes);
  for (std::size_t i = from; i < count_; ++i)
    out.push_back((*this)[i]);
}

std::size_t LineRing::memory_bytes() const {
  return records_.capacity() * sizeof(LineRecord) + capacity_;
}

}  // namespace ostrel::runner
