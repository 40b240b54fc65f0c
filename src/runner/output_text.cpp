#include "runner/output_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/unicode.h"
#include "base/utf8.h"

namespace ostrel::runner {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
constexpr std::string_view kCutSuffix = " \xE2\x80\xA6";  // " …"

// Dropped by the filter: C0 controls but TAB, DEL and the C1 controls.
bool is_dropped_control(char32_t c) {
  return (c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F);
}

// Copies the characters that stay (step 4 of the cleaning); `s` is well-formed UTF-8.
std::string filter_characters(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  auto next_length = [&](std::size_t at) { return base::decode_utf8_at(s, at).length; };
  // Handles the one character at `i` as an ordinary character.
  auto copy_ordinary = [&] {
    const base::Utf8Char c = base::decode_utf8_at(s, i);
    if (!is_dropped_control(c.value))
      out.append(s.substr(i, c.length));
    i += c.length;
  };
  while (i < s.size()) {
    if (s[i] != kEsc) {
      copy_ordinary();
      continue;
    }
    if (i + 1 >= s.size())
      break;  // a lone ESC at the end ends the line
    const char introducer = s[i + 1];
    if (introducer == '[') {
      std::size_t j = i + 2;
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E))
        j += next_length(j);
      if (j >= s.size())
        break;  // an unfinished control sequence is dropped with the rest of the line
      if (s[j] == 'm')
        out.append(s.substr(i, j + 1 - i));
      i = j + 1;
    } else if (introducer == ']') {
      std::size_t j = i + 2;
      while (j < s.size() && s[j] != kBel && s[j] != kEsc)
        j += next_length(j);
      if (j >= s.size())
        break;  // an unfinished command drops the rest of the line
      if (s[j] == kBel) {
        i = j + 1;
      } else if (j + 1 >= s.size()) {
        break;  // ESC at the end of the line
      } else if (s[j + 1] == '\\') {
        i = j + 2;
      } else {
        i = j + 1;  // the character after that ESC is an ordinary one
        copy_ordinary();
      }
    } else {
      i += 1 + next_length(i + 1);
    }
  }
  return out;
}

// Cuts well-formed UTF-8 to kMaxLineChars scalar values plus the suffix.
void cut_to_limit(std::string& s) {
  if (s.size() <= kMaxLineChars)
    return;  // bytes bound scalar values from above
  const std::size_t kept = base::take_code_points(s, kMaxLineChars).size();
  if (kept == s.size())
    return;
  s.resize(kept);
  s.append(kCutSuffix);
}

// The common case: printable ASCII only (0x20-0x7E), which cleaning leaves as it is apart from
// trailing blanks and the length cap. Sixteen bytes at a time in vector lanes (GCC and Clang
// lower them to SSE2 or the like, or to plain words), the last block overlapping the one before
// it, so that a line's tail needs no byte-by-byte loop.
using Lanes = std::uint8_t __attribute__((vector_size(16)));

bool is_plain_ascii(std::string_view s) {
  if (s.size() < sizeof(Lanes)) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<std::uint8_t>(c - 0x20) < 0x5F; });
  }
  // No early exit: most lines are plain, and a branch-free loop runs several blocks at once.
  Lanes outside{};
  auto check = [&](std::size_t at) {
    Lanes block;
    std::memcpy(&block, s.data() + at, sizeof block);
    outside |= reinterpret_cast<Lanes>(block - 0x20 >= 0x5F);
  };
  for (std::size_t at = 0; at + sizeof(Lanes) <= s.size(); at += sizeof(Lanes))
    check(at);
  check(s.size() - sizeof(Lanes));
  std::uint64_t words[2];
  std::memcpy(words, &outside, sizeof words);
  return (words[0] | words[1]) == 0;
}

}  // namespace

std::string_view clean_output_line(std::string_view raw, std::string& scratch,
                                   const LegacyDecoder& decode_legacy) {
  while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n'))
    raw.remove_suffix(1);
  // A plain line holds no carriage return either (it is below 0x20).
  const bool plain = is_plain_ascii(raw);
  if (!plain) {
    if (const std::size_t cr = raw.rfind('\r'); cr != std::string_view::npos)
      raw.remove_prefix(cr + 1);
  }
  if (plain || is_plain_ascii(raw)) {
    while (!raw.empty() && raw.back() == ' ')
      raw.remove_suffix(1);
    if (raw.size() <= kMaxLineChars)
      return raw;
    scratch.assign(raw.substr(0, kMaxLineChars));
    scratch.append(kCutSuffix);
    return scratch;
  }
  std::string decoded;
  if (base::is_valid_utf8(raw)) {
    decoded.assign(raw);
  } else if (auto legacy = decode_legacy ? decode_legacy(raw) : std::nullopt;
             legacy && base::is_valid_utf8(*legacy)) {
    decoded = std::move(*legacy);
  } else {
    decoded = base::to_valid_utf8(raw);
  }
  scratch = filter_characters(decoded);
  scratch.resize(base::trim_end(scratch).size());
  cut_to_limit(scratch);
  return scratch;
}

std::string clean_output_line(std::string_view raw, const LegacyDecoder& decode_legacy) {
  std::string scratch;
  return std::string(clean_output_line(raw, scratch, decode_legacy));
}

void end_as_cut(std::string& text) {
  if (!text.ends_with(kCutSuffix))
    text.append(kCutSuffix);
}

void LineSplitter::collect(std::string_view bytes) {
  const std::size_t last_text = bytes.find_last_not_of('\r');
  if (last_text == std::string_view::npos) {
    // Only carriage returns: one tells as much as many.
    if (!bytes.empty() && (partial_.empty() || partial_.back() != '\r'))
      partial_ += '\r';
    return;
  }
  // A carriage return followed by text hides everything before it from the cleaned line.
  std::size_t start = 0;
  const std::size_t cr = bytes.rfind('\r', last_text);
  if (cr != std::string_view::npos)
    start = cr + 1;
  if (cr != std::string_view::npos || (!partial_.empty() && partial_.back() == '\r')) {
    partial_.clear();
    cut_ = false;
  }
  const std::string_view text = bytes.substr(start, last_text + 1 - start);
  if (!cut_) {
    const std::size_t room = kMaxPartialLineBytes - partial_.size();
    if (text.size() <= room) {
      partial_.append(text);
    } else {
      // Cut before a UTF-8 continuation byte, so the kept part stays well-formed.
      std::size_t keep = room;
      while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
        --keep;
      partial_.append(text.substr(0, keep));
      cut_ = true;
    }
  }
  if (last_text + 1 < bytes.size())
    partial_ += '\r';
}

std::string without_colours(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      // Parameters and intermediates up to the final byte (0x40–0x7E), which ends it.
      std::size_t end = i + 2;
      while (end < line.size() && (static_cast<unsigned char>(line[end]) < 0x40 ||
                                   static_cast<unsigned char>(line[end]) > 0x7E))
        ++end;
      i = end;
      continue;
    }
    out += line[i];
  }
  return out;
}

}  // namespace ostrel::runner
