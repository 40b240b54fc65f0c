/*
 * Checks the UTF-8 helpers from both sides: counting and cutting by code point, judging and
 * repairing bytes, and decoding and encoding single characters. The tables pair malformed input
 * with the number of replacement characters it must turn into. The validity and repair checks are
 * tied together, as are encoding and decoding, so a change to one function that its partner does
 * not share shows up here.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ostrel::base {
namespace {

TEST(Utf8CodePoints, CountsAndCutsWholeCharacters) {
  // Code points are counted, not bytes: "é→😀" has 2 + 3 + 4 = 9 bytes but counts as 3.
  EXPECT_EQ(count_code_points(""), 0u);
  EXPECT_EQ(count_code_points("abc"), 3u);
  EXPECT_EQ(count_code_points("é→😀"), 3u);

  EXPECT_EQ(take_code_points("é→😀x", 2), "é→");
  EXPECT_EQ(take_code_points("é→😀x", 3), "é→😀");
  EXPECT_EQ(take_code_points("short", 40), "short");
  // The line break counts like any other character: eight letters and spaces, the break, then the
  // l make 10.
  EXPECT_EQ(take_code_points("line one\nline two", 10), "line one\nl");
  EXPECT_EQ(take_code_points("abc", 0), "");
}

TEST(Utf8Validity, AcceptsOnlyWellFormedUtf8) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"é ✓ 日本 😀", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC3", false},              // truncated
      {"\xE2\x9C", false},          // truncated
      {"\x80", false},              // stray continuation
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xFF", false},
      {"ok\xC3(", false},  // lead byte without its continuation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  }
}

TEST(Utf8Decoding, ReplacesEachMaximalSubpartWithOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // A cut-off but so far correct sequence is replaced as one unit, so F0 9F 98 gives one U+FFFD.
  // In E0 80 AF the 80 may not follow E0, so no two bytes belong together and three replacements
  // result.
  struct Case {
    const char* what;
    std::string bytes;
    std::string valid;
  } cases[] = {
      {"valid text is unchanged", "a\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80",
       "a\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80"},
      {"a stray byte",
       "a\xFF"
       "b",
       "a" + r + "b"},
      {"a stray continuation", "\x80\x80", r + r},
      {"a truncated sequence at the end", "a\xF0\x9F\x98", "a" + r},
      {"a truncated sequence before ASCII", "\xE2\x82x", r + "x"},
      {"a truncated sequence before another lead", "\xE2\xC3\xA9", r + "\xC3\xA9"},
      {"an overlong form, byte by byte", "\xC0\xAF", r + r},
      {"an overlong three-byte form", "\xE0\x80\xAF", r + r + r},
      {"an encoded surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(to_valid_utf8(c.bytes), c.valid);
    // Repair leaves a text unchanged exactly when it was valid.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.valid);
  }
}

TEST(Utf8Decoding, ReadsValuesAndLengthsAtEachPosition) {
  const std::string text = "a\xC3\xA9\xE2\x82\xF0\x9F\x98\x80";  // a, é, a broken €, 😀
  std::vector<std::pair<char32_t, std::size_t>> read;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8_at(text, i);
    read.emplace_back(c.value, c.length);
    // This equivalence holds because the text contains no genuine U+FFFD, which would be well
    // formed with the same value.
    EXPECT_EQ(c.well_formed, c.value != kReplacementCharacter);
    // A broken sequence advances by its own length: E2 82 counts 2, so the next read starts at F0.
    i += c.length;
  }
  const std::vector<std::pair<char32_t, std::size_t>> expected = {
      {U'a', 1}, {U'\u00E9', 2}, {kReplacementCharacter, 2}, {U'\U0001F600', 4}};
  EXPECT_EQ(read, expected);
}

TEST(Utf8Encoding, EveryLengthBoundaryReadsBack) {
  // The values sit on both sides of each change in length (7F/80, 7FF/800, FFFF/10000) and on both
  // sides of the surrogate range.
  for (char32_t c : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000', U'\uFFFF',
                     U'\U00010000', U'\U0010FFFF'}) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    std::string text;
    append_utf8(text, c);
    EXPECT_TRUE(is_valid_utf8(text));
    std::size_t i = 0;
    EXPECT_EQ(next_code_point(text, i), c);
    EXPECT_EQ(i, text.size());
    EXPECT_EQ(count_code_points(text), 1u);
  }
}

}  // namespace
}  // namespace ostrel::base
