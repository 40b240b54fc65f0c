// LineRing: the newest lines of a log in two rings: the texts one after another in a byte ring,
// and a ring of records (number, time, kind, where the text is). A line costs its text plus 24
// bytes, instead of a string object, its heap block and a queue node.
//
// Thread safety: a plain value; its LineStore is kept under the run lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "runner/line_batch.h"

namespace ostrel::runner {

inline constexpr std::size_t kLogCapacity = 5000;  // lines kept per command for get_logs

class LineRing {
 public:
  LineRing() = default;
  // A moved-from ring is empty.
  LineRing(LineRing&& other) noexcept;
  LineRing& operator=(LineRing&& other) noexcept;

  // Appends a line to a ring that holds fewer than kLogCapacity.
  void append(std::uint64_t seq, std::int64_t ts, LogKind kind, std::string_view text);
  void drop_oldest();

  std::size_t size() const { return count_; }
  // Line `i`, the oldest being 0; valid until the next append.
  LineView operator[](std::size_t i) const;
  // Appends lines `from` to the newest to `out`.
  void copy_to(std::size_t from, LineBatch& out) const;

  // Bytes the ring holds on the heap.
  std::size_t memory_bytes() const;

 private:
  const detail::LineRecord& record(std::size_t i) const;
  // A position in the byte ring from one less than twice its size.
  std::size_t wrap(std::size_t at) const;
  // Re-lays the texts from the start of a byte ring of `capacity` bytes.
  void resize_bytes(std::size_t capacity);

  std::vector<detail::LineRecord> records_;  // grows to kLogCapacity, then wraps
  std::size_t first_record_ = 0;             // index of the oldest line once wrapped
  std::size_t count_ = 0;

  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;  // of the byte ring
  std::size_t begin_ = 0;     // where the oldest text starts
  std::size_t used_ = 0;      // bytes of the texts held
};

}  // namespace ostrel::runner
