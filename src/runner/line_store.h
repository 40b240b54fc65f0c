// LineStore: one command's log, the newest kLogCapacity lines, in two rings: the texts one after
// another in a byte ring, and a fixed-size ring of records (number, time, kind, where the text
// is). A line costs its text plus 24 bytes, instead of a string object, its heap block and a
// queue node. The newest lines are also counted as pending until the log pump takes them.
//
//   LineStore store;
//   store.append(seq, now, LogKind::out, "hello");
//   LineBatch fresh = store.take_pending();   // copies, the store keeps its lines
//   std::vector<LogLine> all = store.lines();
//
// LineBatch is the same kind of copy, detached from the store: the texts of its lines in one
// buffer, so that lines can be carried out from under a lock with two allocations.
//
// Thread safety: plain values; the supervisor keeps each store under its run lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runner/log_line.h"

namespace ostrel::runner {

inline constexpr std::size_t kLogCapacity = 5000;      // lines kept per command for get_logs
inline constexpr std::size_t kPendingCapacity = 5000;  // lines waiting for the next "logs" event
inline constexpr std::size_t kPendingDrop = 500;       // dropped at once when pending is full

// One line of a store or a batch; the text points into its owner.
struct LineView {
  std::uint64_t seq = 0;
  std::int64_t ts = 0;
  LogKind kind = LogKind::out;
  std::string_view text;

  LogLine to_line() const { return {seq, ts, kind, std::string(text)}; }
};

namespace detail {
struct LineRecord {
  std::uint64_t seq;
  std::int64_t ts;
  std::uint32_t offset;  // of the text in its byte buffer
  std::uint32_t length_and_kind;

  static constexpr unsigned kKindBits = 2;
  std::size_t length() const { return length_and_kind >> kKindBits; }
  LogKind kind() const { return static_cast<LogKind>(length_and_kind & ((1u << kKindBits) - 1)); }
};
}  // namespace detail

class LineBatch {
 public:
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  LineView operator[](std::size_t i) const;
  std::vector<LogLine> to_lines() const;

 private:
  friend class LineStore;
  std::string bytes_;
  std::vector<detail::LineRecord> records_;
};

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

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::size_t pending() const { return pending_; }
  // Line `i`, the oldest being 0; valid until the next append or clear.
  LineView operator[](std::size_t i) const;
  LogLine front() const { return (*this)[0].to_line(); }
  LogLine back() const { return (*this)[count_ - 1].to_line(); }

  // Copies of every line, oldest first.
  std::vector<LogLine> lines() const;
  LineBatch copy_all() const;
  // Copies of the pending lines, oldest first.
  LineBatch copy_pending() const;
  // The same, and none is pending afterwards.
  LineBatch take_pending();
  // Forgets every line (and what was pending) and gives the memory back.
  void clear();

  // Bytes the store holds on the heap.
  std::size_t memory_bytes() const;

 private:
  LineBatch copy_newest(std::size_t n) const;
  const detail::LineRecord& record(std::size_t i) const;
  // A position in the byte ring from one less than twice its size.
  std::size_t wrap(std::size_t at) const;
  void drop_oldest();
  // Re-lays the texts from the start of a byte ring of `capacity` bytes.
  void resize_bytes(std::size_t capacity);

  std::vector<detail::LineRecord> records_;  // grows to kLogCapacity, then wraps
  std::size_t first_record_ = 0;             // index of the oldest line once wrapped
  std::size_t count_ = 0;
  std::size_t pending_ = 0;

  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;  // of the byte ring
  std::size_t begin_ = 0;     // where the oldest text starts
  std::size_t used_ = 0;      // bytes of the texts held
};

}  // namespace ostrel::runner
