// LineView and LineBatch: lines of a command's log as they are read out of its store. A batch is
// a copy detached from the store: the texts of its lines in one buffer, so that lines can be
// carried out from under a lock with two allocations.
//
// Thread safety: plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runner/log_line.h"

namespace ostrel::runner {

// One line of a store or a batch; the text points into its owner.
struct LineView {
  std::uint64_t seq = 0;
  std::int64_t ts = 0;
  LogKind kind = LogKind::out;
  std::string_view text;

  LogLine to_line() const { return {seq, ts, kind, std::string(text)}; }
};

namespace detail {
// A line's number, time and kind, and where its text is in a byte buffer.
struct LineRecord {
  std::uint64_t seq;
  std::int64_t ts;
  std::uint32_t offset;
  std::uint32_t length_and_kind;

  static constexpr unsigned kKindBits = 2;
  static LineRecord make(std::uint64_t seq, std::int64_t ts, LogKind kind, std::size_t offset,
                         std::size_t length) {
    return {seq, ts, static_cast<std::uint32_t>(offset),
            static_cast<std::uint32_t>(length << kKindBits) | static_cast<std::uint32_t>(kind)};
  }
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

  // Room for `lines` more lines with `bytes` more bytes of text.
  void reserve(std::size_t lines, std::size_t bytes);
  void push_back(const LineView& line);

 private:
  std::string bytes_;
  std::vector<detail::LineRecord> records_;
};

}  // namespace ostrel::runner
