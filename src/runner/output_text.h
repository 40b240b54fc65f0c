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

// A cleaned line without its colour codes (ESC [ … m), as readiness patterns see it.
std::string without_colours(std::string_view line);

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

// Most bytes a line keeps while it is being collected; the rest of a longer line, up to its line
// feed, is dropped and the line ends in " …".
inline constexpr std::size_t kMaxPartialLineBytes = 64 * 1024;

// Ends the text of a line whose middle was dropped with " …", unless the length cap has already.
void end_as_cut(std::string& text);

// Collects a byte stream into raw lines, each ending at a line feed (kept in the line); the final
// piece without a line feed is a line too, handed out by finish(). What a line keeps is bounded:
// text before a carriage return that has more text after it is dropped as soon as that text
// arrives (cleaning would drop it anyway), and beyond kMaxPartialLineBytes the line is cut.
// Lines are handed to `on_line(std::string_view raw, bool cut)`.
class LineSplitter {
 public:
  // Calls `on_line` with every line completed by `chunk`, in order.
  template <typename OnLine>
  void feed(std::string_view chunk, OnLine&& on_line) {
    while (!chunk.empty()) {
      const std::size_t lf = chunk.find('\n');
      if (lf == std::string_view::npos) {
        collect(chunk);
        return;
      }
      if (partial_.empty() && !cut_) {
        on_line(chunk.substr(0, lf + 1), false);
      } else {
        collect(chunk.substr(0, lf));
        partial_ += '\n';
        on_line(std::string_view(partial_), cut_);
        partial_.clear();
        cut_ = false;
      }
      chunk.remove_prefix(lf + 1);
    }
  }

  // Hands out the unterminated rest of the stream, if any bytes are left.
  template <typename OnLine>
  void finish(OnLine&& on_line) {
    if (partial_.empty() && !cut_)
      return;
    on_line(std::string_view(partial_), cut_);
    partial_.clear();
    cut_ = false;
  }

 private:
  // Adds bytes without a line feed to the line being collected.
  void collect(std::string_view bytes);

  std::string partial_;  // at most kMaxPartialLineBytes of text, then at most one CR
  bool cut_ = false;     // text was dropped at the cap
};

}  // namespace ostrel::runner
