#include "runner/output_text.h"

#include <cstdint>
#include <cstring>

namespace ostrel::runner {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kCutSuffix = " \xE2\x80\xA6";   // " …"

std::uint8_t byte_at(std::string_view s, std::size_t i) {
  return static_cast<std::uint8_t>(s[i]);
}

bool is_continuation(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// Length of the well-formed sequence starting at `i`, or 0; `*bad` gets the length of its longest
// well-formed prefix (at least 1), which one U+FFFD replaces.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t* bad) {
  const std::uint8_t lead = byte_at(s, i);
  *bad = 1;
  if (lead < 0x80)
    return 1;
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0)
      lo = 0xA0;
    if (lead == 0xED)
      hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0)
      lo = 0x90;
    if (lead == 0xF4)
      hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size())
      return 0;
    const std::uint8_t b = byte_at(s, i + k);
    const bool ok = k == 1 ? (b >= lo && b <= hi) : is_continuation(b);
    if (!ok)
      return 0;
    *bad = k + 1;
  }
  return need + 1;
}

// The code point of the well-formed sequence at `i` of length `len`.
char32_t code_point(std::string_view s, std::size_t i, std::size_t len) {
  const std::uint8_t lead = byte_at(s, i);
  if (len == 1)
    return lead;
  char32_t cp = lead & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (byte_at(s, i + k) & 0x3F);
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Dropped by the filter: C0 controls but TAB, DEL and the C1 controls.
bool is_dropped_control(char32_t c) {
  return (c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F);
}

// Copies the characters that stay (step 4 of the cleaning); `s` is well-formed UTF-8.
std::string filter_characters(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  auto next_length = [&](std::size_t at) {
    std::size_t bad = 0;
    const std::size_t len = sequence_length(s, at, &bad);
    return len == 0 ? std::size_t{1} : len;
  };
  // Handles the one character at `i` as an ordinary character.
  auto copy_ordinary = [&] {
    const std::size_t len = next_length(i);
    if (!is_dropped_control(code_point(s, i, len)))
      out.append(s.substr(i, len));
    i += len;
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

// Drops trailing Unicode white space from well-formed UTF-8.
void trim_end(std::string& s) {
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && is_continuation(static_cast<std::uint8_t>(s[start])))
      --start;
    if (!is_white_space(code_point(s, start, s.size() - start)))
      return;
    s.resize(start);
  }
}

// Cuts well-formed UTF-8 to kMaxLineChars scalar values plus the suffix.
void cut_to_limit(std::string& s) {
  if (s.size() <= kMaxLineChars)
    return;  // bytes bound scalar values from above
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (is_continuation(static_cast<std::uint8_t>(s[i])))
      continue;
    if (chars == kMaxLineChars) {
      s.resize(i);
      s.append(kCutSuffix);
      return;
    }
    ++chars;
  }
}

// The common case: printable ASCII only (0x20-0x7E), which cleaning leaves as it is apart from
// trailing blanks and the length cap. Eight bytes at a time: a word is plain when none of its
// bytes is below 0x20, equal to 0x7F or from 0x80 up (the classic "has less" and "has zero"
// tests, exact as yes/no answers).
bool is_plain_ascii(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  auto word_is_plain = [](std::uint64_t w) {
    const std::uint64_t below_space = (w - kOnes * 0x20) & ~w;
    const std::uint64_t del = w ^ (kOnes * 0x7F);
    const std::uint64_t is_del = (del - kOnes) & ~del;
    return ((below_space | is_del | w) & kHigh) == 0;
  };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (!word_is_plain(w))
      return false;
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    if (c < 0x20 || c >= 0x7F)
      return false;
  }
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    if (byte_at(bytes, i) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = sequence_length(bytes, i, &bad);
    if (len == 0)
      return false;
    i += len;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = sequence_length(bytes, i, &bad);
    if (len == 0) {
      out.append(kReplacement);
      i += bad;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string_view clean_output_line(std::string_view raw, std::string& scratch,
                                   const LegacyDecoder& decode_legacy) {
  while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n'))
    raw.remove_suffix(1);
  if (const std::size_t cr = raw.rfind('\r'); cr != std::string_view::npos)
    raw.remove_prefix(cr + 1);

  if (is_plain_ascii(raw)) {
    while (!raw.empty() && raw.back() == ' ')
      raw.remove_suffix(1);
    if (raw.size() <= kMaxLineChars)
      return raw;
    scratch.assign(raw.substr(0, kMaxLineChars));
    scratch.append(kCutSuffix);
    return scratch;
  }
  std::string decoded;
  if (is_valid_utf8(raw)) {
    decoded.assign(raw);
  } else if (auto legacy = decode_legacy ? decode_legacy(raw) : std::nullopt;
             legacy && is_valid_utf8(*legacy)) {
    decoded = std::move(*legacy);
  } else {
    decoded = decode_utf8_lossy(raw);
  }
  scratch = filter_characters(decoded);
  trim_end(scratch);
  cut_to_limit(scratch);
  return scratch;
}

std::string clean_output_line(std::string_view raw, const LegacyDecoder& decode_legacy) {
  std::string scratch;
  return std::string(clean_output_line(raw, scratch, decode_legacy));
}

}  // namespace ostrel::runner
