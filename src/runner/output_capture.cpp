#include "runner/output_capture.h"

#include <array>
#include <memory>
#include <span>

#include "runner/output_text.h"

namespace ostrel::runner {

namespace {

constexpr std::size_t kSmallRead = 2 * 1024;
constexpr std::size_t kLargeRead = 64 * 1024;

}  // namespace

void OutputCapture::read(PipeReader& reader, LogKind kind, const std::string& id,
                         std::uint64_t token) {
  const LegacyDecoder decode = [this](std::string_view bytes) { return host_.decode_oem(bytes); };
  std::string scratch;  // kept across lines: most need none, the rest reuse its capacity
  std::string marked;   // a cut line's text with its mark
  // Lines are stamped with the time their bytes were read: one clock reading per read, not per
  // line (the lines of one read arrive within microseconds).
  std::int64_t read_at = 0;
  auto append = [&](std::string_view raw, bool cut) {
    std::string_view text = clean_output_line(raw, scratch, decode);
    if (cut) {
      marked.assign(text);
      end_as_cut(marked);
      text = marked;
    }
    bool now_ready = false;
    {
      RunTable::Locked locked = table_.lock();
      CommandRun* run = locked.find(id);
      if (run == nullptr || run->lost_generation == token)
        return;
      locked.push_line(*run, kind, text, read_at);
      // Only the current run's own lines count: an earlier run's may still be draining.
      if (run->generation == token && run->ready_pattern) {
        const std::string plain = without_colours(text);
        now_ready = std::regex_search(plain, *run->ready_pattern);
      }
    }
    if (now_ready)
      on_ready_(id, token);
  };

  // A quiet reader holds only a small buffer, on its stack. While output keeps coming it reads in
  // large steps, into a heap buffer that goes back to the system (tune_allocator) once a read
  // fits in the small one again or has emptied the pipe: a command that printed a lot once costs
  // no more afterwards.
  std::array<char, kSmallRead> small;
  std::unique_ptr<char[]> large;
  LineSplitter splitter;
  while (true) {
    const std::span<char> buffer = large ? std::span<char>(large.get(), kLargeRead) : small;
    base::Result<std::size_t> n = host_.read(reader, buffer);
    if (!n && n.error().code == base::ErrorCode::interrupted)
      continue;
    if (!n || *n == 0)
      break;
    read_at = table_.now_ms();
    splitter.feed(std::string_view(buffer.data(), *n), append);
    if (!large && *n == buffer.size())
      large = std::make_unique_for_overwrite<char[]>(kLargeRead);
    else if (large && (*n <= kSmallRead || (*n < kLargeRead && host_.bytes_waiting(reader) == 0)))
      large.reset();  // the stream has ebbed, or has nothing more for now
  }
  read_at = table_.now_ms();
  splitter.finish(append);
}

}  // namespace ostrel::runner
