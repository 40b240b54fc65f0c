// Turning a command's raw output into display lines: cutting the byte stream at line feeds, and
// cleaning each line (carriage-return redraws, character set, escape sequences other than colours,
// control characters, trailing white space, the length cap).
//
// Pure functions and a small value type; no locks.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::runner {

// Longest output line kept, in Unicode scalar values; longer ones end in " …".
inline constexpr std::size_t kMaxLineChars = 4000;

// Decodes bytes that are not UTF-8 from the system's legacy character set; none when it cannot.
using LegacyDecoder = std::function<std::optional<std::string>(std::string_view)>;

// The display text of one raw output line (with or without its line terminator).
std::string clean_output_line(std::string_view raw, const LegacyDecoder& decode_legacy = {});
// The same without allocating for the common line: the result points into `raw` when the line
// needs no change beyond trimming, and into `scratch` otherwise.
std::string_view clean_output_line(std::string_view raw, std::string& scratch,
                                   const LegacyDecoder& decode_legacy = {});

// Collects a byte stream into raw lines, each ending at a line feed (kept in the line). The final
// piece without a line feed is a line too, handed out by finish().
class LineSplitter {
 public:
  // Calls `on_line` with every line completed by `chunk`, in order.
  template <typename OnLine>
  void feed(std::string_view chunk, OnLine&& on_line) {
    while (!chunk.empty()) {
      const std::size_t lf = chunk.find('\n');
      if (lf == std::string_view::npos) {
        partial_.append(chunk);
        return;
      }
      if (partial_.empty()) {
        on_line(chunk.substr(0, lf + 1));
      } else {
        partial_.append(chunk.substr(0, lf + 1));
        on_line(std::string_view(partial_));
        partial_.clear();
      }
      chunk.remove_prefix(lf + 1);
    }
  }

  // The unterminated rest of the stream, if any bytes are left.
  std::optional<std::string> finish() {
    if (partial_.empty())
      return std::nullopt;
    std::string rest = std::move(partial_);
    partial_.clear();
    return rest;
  }

 private:
  std::string partial_;
};

}  // namespace ostrel::runner
