/*
 * Checks the conversions between UTF-8 and the 16-bit wchar_t strings of Windows; on other
 * platforms no test is built.
 */
#include "base/wide_string.h"

#include <gtest/gtest.h>

namespace ostrel::base {
namespace {

#ifdef _WIN32

TEST(WideString, RoundTripsAndReplacesWhatIsInvalid) {
  for (const char* text : {"", "plain", "caf\u00e9", "\U0001F600 emoji", "line\nbreak"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(from_wide(to_wide(text)), text);
  }
  EXPECT_EQ(to_wide("caf\u00e9"), L"caf\u00e9");
  // A lone surrogate has no UTF-8 form and becomes U+FFFD, so a round trip preserves valid text
  // alone.
  EXPECT_EQ(from_wide(std::wstring{L'a', static_cast<wchar_t>(0xD800)}), "a\uFFFD");
  EXPECT_EQ(to_wide("a\xff"), (std::wstring{L'a', static_cast<wchar_t>(0xFFFD)}));
}

TEST(WideString, IsValidUtf16RejectsUnpairedSurrogates) {
  const auto unit = [](unsigned u) { return static_cast<wchar_t>(u); };
  EXPECT_TRUE(is_valid_utf16(L""));
  // D83D followed by DE00 is one character; the same units in reverse order are two unpaired
  // surrogates.
  EXPECT_TRUE(is_valid_utf16(std::wstring{unit(0xD83D), unit(0xDE00)}));
  EXPECT_FALSE(is_valid_utf16(std::wstring{unit(0xD83D)}));
  EXPECT_FALSE(is_valid_utf16(std::wstring{unit(0xDE00), unit(0xD83D)}));
  EXPECT_FALSE(is_valid_utf16(std::wstring{unit(0xD83D), L'a'}));
}

#endif

}  // namespace
}  // namespace ostrel::base
