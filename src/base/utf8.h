// UTF-8: checking, decoding with one replacement rule, encoding and counting.
//
// The replacement rule, used by every decoding function here: an ill-formed sequence reads as one
// U+FFFD for each maximal subpart, the longest run of bytes that starts a well-formed sequence
// but cannot finish it (at least one byte). "\xE2\x82" is one U+FFFD, "\xC0\xAF" two, a UTF-8
// encoded surrogate three. This is the practice the Unicode standard recommends.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One decoded character: its scalar value (kReplacementCharacter for an ill-formed subpart) and
// the bytes it takes (at least 1).
struct Utf8Char {
  char32_t value;
  std::size_t length;
  bool well_formed;
};

// The character that starts at byte `i` of `text` (i < text.size()). Inline: the output cleaner
// calls it for every character of every line.
inline Utf8Char decode_utf8_at(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80)
    return {lead, 1, true};
  // The lead byte fixes the length and the range of the second byte, which rules out overlong
  // forms, surrogates and values past U+10FFFF in one comparison.
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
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
    return {kReplacementCharacter, 1, false};
  }
  char32_t value = lead & (0x3F >> need);
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= text.size())
      return {kReplacementCharacter, k, false};
    const unsigned char b = byte(i + k);
    if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80)
      return {kReplacementCharacter, k, false};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, need + 1, true};
}

// The character at `i`, and `i` moved past it.
inline char32_t next_code_point(std::string_view text, std::size_t& i) {
  Utf8Char c = decode_utf8_at(text, i);
  i += c.length;
  return c.value;
}

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `bytes` with every ill-formed subpart replaced by U+FFFD; valid text comes back unchanged.
std::string to_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of the scalar value `c`.
void append_utf8(std::string& out, char32_t c);

// The number of scalar values in valid UTF-8 `text`.
std::size_t count_code_points(std::string_view text);

// The first `n` scalar values of valid UTF-8 `text` (all of it when it has `n` or fewer).
std::string_view take_code_points(std::string_view text, std::size_t n);

// The start of the character that ends just before `end` (0 < end <= text.size()) in valid UTF-8.
std::size_t previous_code_point_start(std::string_view text, std::size_t end);

}  // namespace ostrel::base
