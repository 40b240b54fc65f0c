/*
 * Checks trim_start and trim_end on the same inputs, so that each is seen to leave the other end
 * alone.
 */
#include <gtest/gtest.h>

#include "base/unicode.h"

namespace ostrel::base {
namespace {

TEST(UnicodeTrim, EachEndByWhiteSpace) {
  struct Case {
    const char* text;
    const char* start;
    const char* end;
  };
  // White space has to go as whole sequences: around the x, trim_start drops three bytes (U+3000)
  // and trim_end two (U+00A0).
  const Case kCases[] = {
      {"  a b  ", "a b  ", "  a b"},
      {"\xE3\x80\x80x\xC2\xA0", "x\xC2\xA0", "\xE3\x80\x80x"},          // U+3000, U+00A0
      {"\xE2\x80\x8Ax\xE2\x80\xA9", "x\xE2\x80\xA9", "\xE2\x80\x8Ax"},  // U+200A, U+2029
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},              // U+200B is not white space
      {" \t\r\n", "", ""},
      {"", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim_start(c.text), c.start);
    EXPECT_EQ(trim_end(c.text), c.end);
  }
}

}  // namespace
}  // namespace ostrel::base
