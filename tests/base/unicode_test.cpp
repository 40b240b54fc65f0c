/*
 * Runs trim over a table of blank, ASCII and multi-byte texts and compares what is left.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::base {
namespace {

TEST(UnicodeTrim, RemovesWhiteSpaceAtBothEndsOnly) {
  // White space between other characters has to survive: "\t\r\n a \n b \r\n" loses four
  // characters in front and three behind, but keeps the " \n " in the middle.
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

}  // namespace
}  // namespace ostrel::base
