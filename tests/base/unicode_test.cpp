#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::base {
namespace {

TEST(UnicodeTrim, RemovesWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  server.exe --port 8080  ", "server.exe --port 8080"},
      {"\t\r\n a \n b \r\n", "a \n b"},
      {"\u00A0nbsp\u00A0", "nbsp"},
      {"\u3000ideographic\u2003em\u2028", "ideographic\u2003em"},
      {"\u0085next line\u205F", "next line"},
      {"\v\fvt ff\u1680\u202F", "vt ff"},
      // Not White_Space: zero-width space, byte-order mark, word joiner.
      {"\u200Bzwsp\u200B", "\u200Bzwsp\u200B"},
      {"\uFEFFbom", "\uFEFFbom"},
      {"é ✓ 日本 ", "é ✓ 日本"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(trim(c.text), c.trimmed);
  }
}

TEST(UnicodeCodePoints, CountsAndCutsWholeCharacters) {
  EXPECT_EQ(count_code_points(""), 0u);
  EXPECT_EQ(count_code_points("abc"), 3u);
  EXPECT_EQ(count_code_points("é→😀"), 3u);

  EXPECT_EQ(take_code_points("é→😀x", 2), "é→");
  EXPECT_EQ(take_code_points("é→😀x", 3), "é→😀");
  EXPECT_EQ(take_code_points("short", 40), "short");
  EXPECT_EQ(take_code_points("line one\nline two", 10), "line one\nl");
  EXPECT_EQ(take_code_points("abc", 0), "");
}

TEST(UnicodeValidity, AcceptsOnlyWellFormedUtf8) {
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

}  // namespace
}  // namespace ostrel::base
