#include "runner/packed_lines.h"

#include <cstdint>
#include <string_view>

#include "base/compression.h"

namespace ostrel::runner {
namespace {

constexpr unsigned kKindBits = detail::LineRecord::kKindBits;

void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>(v | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

std::uint64_t get_varint(std::string_view s, std::size_t& at) {
  std::uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<std::uint8_t>(s[at++]);
    v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80)
      return v;
  }
}

// Differences as unsigned numbers that stay small for small steps either way.
std::uint64_t zigzag(std::uint64_t difference) {
  const auto d = static_cast<std::int64_t>(difference);
  return (static_cast<std::uint64_t>(d) << 1) ^ static_cast<std::uint64_t>(d >> 63);
}

std::uint64_t unzigzag(std::uint64_t v) {
  return (v >> 1) ^ (0 - (v & 1));
}

}  // namespace

PackedLines::PackedLines(const LineBatch& lines) : lines_(lines.size()) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    bytes += lines[i].text.size();
  std::string laid;
  laid.reserve(bytes + lines.size() * 3 * 10);  // the most three numbers can take
  std::uint64_t seq = 0;
  std::uint64_t ts = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineView line = lines[i];
    put_varint(laid, zigzag(line.seq - seq));
    put_varint(laid, zigzag(static_cast<std::uint64_t>(line.ts) - ts));
    put_varint(laid, (line.text.size() << kKindBits) | static_cast<std::uint64_t>(line.kind));
    laid.append(line.text);
    seq = line.seq;
    ts = static_cast<std::uint64_t>(line.ts);
  }
  newest_seq_ = seq;
  packed_ = base::compress(laid);
}

void PackedLines::unpack(std::size_t from, LineBatch& out) const {
  const std::string laid = base::decompress(packed_);
  out.reserve(lines_ - from, laid.size());
  std::size_t at = 0;
  std::uint64_t seq = 0;
  std::uint64_t ts = 0;
  for (std::size_t i = 0; i < lines_; ++i) {
    seq += unzigzag(get_varint(laid, at));
    ts += unzigzag(get_varint(laid, at));
    const std::uint64_t length_and_kind = get_varint(laid, at);
    const std::size_t length = length_and_kind >> kKindBits;
    if (i >= from) {
      out.push_back({seq, static_cast<std::int64_t>(ts),
                     static_cast<LogKind>(length_and_kind & ((1u << kKindBits) - 1)),
                     std::string_view(laid).substr(at, length)});
    }
    at += length;
  }
}

}  // namespace ostrel::runner
