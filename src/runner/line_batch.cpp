#include "runner/line_batch.h"

namespace ostrel::runner {

LineView LineBatch::operator[](std::size_t i) const {
  const detail::LineRecord& r = records_[i];
  return {r.seq, r.ts, r.kind(), std::string_view(bytes_).substr(r.offset, r.length())};
}

std::vector<LogLine> LineBatch::to_lines() const {
  std::vector<LogLine> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i)
    out.push_back((*this)[i].to_line());
  return out;
}

void LineBatch::reserve(std::size_t lines, std::size_t bytes) {
  records_.reserve(records_.size() + lines);
  bytes_.reserve(bytes_.size() + bytes);
}

void LineBatch::push_back(const LineView& line) {
  records_.push_back(
      detail::LineRecord::make(line.seq, line.ts, line.kind, bytes_.size(), line.text.size()));
  bytes_.append(line.text);
}

}  // namespace ostrel::runner
