// PackedLines: lines of a log that went quiet, compressed together. Each line is laid out as the
// differences of its number and time from the line before, its length and kind, then its text;
// the whole goes through base::compress. A line of a flood or a build then costs a few bytes
// instead of its text and a 24-byte record.
//
// Thread safety: an immutable value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runner/line_batch.h"

namespace ostrel::runner {

class PackedLines {
 public:
  explicit PackedLines(const LineBatch& lines);

  // Lines packed, and the number of the newest.
  std::size_t size() const { return lines_; }
  std::uint64_t newest_seq() const { return newest_seq_; }
  // Appends lines `from` to the last to `out`.
  void unpack(std::size_t from, LineBatch& out) const;

  std::size_t memory_bytes() const { return packed_.capacity(); }

 private:
  std::string packed_;
  std::size_t lines_;
  std::uint64_t newest_seq_ = 0;
};

}  // namespace ostrel::runner
