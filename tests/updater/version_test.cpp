/*
 * Checks how version text is read and ordered. parse_version() gives a version or an error that
 * quotes the text, and compare_versions() orders two parsed versions, which sign_of() reduces to
 * -1, 0 or 1 for the table. Build metadata does not count, and a leading "v" is accepted.
 */
#include "updater/version.h"

#include <gtest/gtest.h>

namespace ostrel::updater {
namespace {

int sign_of(std::strong_ordering order) {
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

TEST(VersionTest, OrdersAsSemanticVersioning) {
  struct Case {
    const char* a;
    const char* b;
    int expected;  // sign of compare(a, b)
  };
  constexpr Case kCases[] = {
      {"0.4.0", "0.4.0", 0},
      {"0.4.1", "0.4.0", 1},
      {"0.5.0", "0.4.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.3.9", "0.4.0", -1},
      {"0.10.0", "0.9.0", 1},  // numbers, not text
      {"0.4.0-beta.1", "0.4.0", -1},
      {"0.4.0", "0.4.0-rc.1", 1},
      {"0.5.0-alpha", "0.4.0", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"0.4.0+build.7", "0.4.0", 0},
      {"v0.5.0", "0.4.0", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto a = parse_version(c.a);
    const auto b = parse_version(c.b);
    ASSERT_TRUE(a.has_value()) << a.error().message;
    ASSERT_TRUE(b.has_value()) << b.error().message;
    EXPECT_EQ(sign_of(compare_versions(*a, *b)), c.expected);
    // Swapping the sides must flip the sign: 1.0.0-beta.2 against 1.0.0-beta.11 is -1, and 1 the
    // other way round.
    EXPECT_EQ(sign_of(compare_versions(*b, *a)), -c.expected);
  }
}

TEST(VersionTest, RejectsTextThatIsNoSemanticVersion) {
  // Leading zeros are refused in the main numbers (01.4.0) and in numeric pre-release parts
  // (0.4.0-01).
  for (const char* text : {"", "0.4", "0.4.0.1", "01.4.0", "0.4.x", "0.4.0-", "0.4.0-01", "0.4.0+",
                           "latest", "0.4.0-be ta", "-1.0.0"}) {
    SCOPED_TRACE(text);
    const auto version = parse_version(text);
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error().message, "`" + std::string(text) + "` is not a semantic version");
  }
}

}  // namespace
}  // namespace ostrel::updater
