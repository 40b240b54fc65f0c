// Command output split into lines and cleaned for display, in chunks as pipe reads deliver them:
// the first input byte picks the chunk size. Every line is valid UTF-8, bounded in length, and a
// stream holds as many lines as line feeds (one more for an unterminated rest).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "runner/output_text.h"

using namespace ostrel::runner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  const LegacyDecoder no_legacy;
  std::string scratch;
  std::size_t lines = 0;
  auto on_line = [&](std::string_view raw, bool cut) {
    ++lines;
    if (raw.size() > kMaxPartialLineBytes + 2 || (cut && raw.size() < kMaxPartialLineBytes))
      std::abort();  // a collected line is held to the cap (and a carriage return, a line feed)
    std::string_view text = clean_output_line(raw, scratch, no_legacy);
    if (!ostrel::base::is_valid_utf8(text) || text != clean_output_line(raw, no_legacy))
      std::abort();
  };
  LineSplitter splitter;
  for (std::size_t at = 0; at < stream.size(); at += chunk)
    splitter.feed(stream.substr(at, chunk), on_line);
  splitter.finish(on_line);
  const auto feeds = static_cast<std::size_t>(std::count(stream.begin(), stream.end(), '\n'));
  const bool rest = !stream.empty() && stream.back() != '\n';
  if (lines != feeds + (rest ? 1 : 0))
    std::abort();
  return 0;
}
