/*
 * Checks that a release's signed comment ties it to exactly one version and platform.
 * release_comment builds the expected text and check_release_comment compares a given comment with
 * the version and platform wanted, returning an error that says which of them does not match.
 */
#include "updater/release_signature.h"

#include <gtest/gtest.h>

namespace ostrel::updater {
namespace {

TEST(ReleaseSignatureTest, OnlyTheCommentOfThisVersionAndPlatformIsAccepted) {
  EXPECT_EQ(release_comment("0.5.0", "linux-x86_64"), "ostrel 0.5.0 linux-x86_64");
  struct Case {
    const char* comment;
    const char* failure;  // "" when accepted
  };
  // The platform is blamed only when the rest fits. A missing or extra word, or another product
  // name, is reported as a version mismatch, and 0.5.0-rc.1 does not pass for 0.5.0.
  constexpr Case kCases[] = {
      {"ostrel 0.5.0 linux-x86_64", ""},
      {"ostrel 0.4.1 linux-x86_64", "The release is not signed for version 0.5.0"},
      {"ostrel 0.5.0-rc.1 linux-x86_64", "The release is not signed for version 0.5.0"},
      {"timestamp:1767225600\tfile:ostrel.tar.xz\thashed",
       "The release is not signed for version 0.5.0"},
      {"ostrel 0.5.0", "The release is not signed for version 0.5.0"},
      {"ostrel 0.5.0 linux-x86_64 extra", "The release is not signed for version 0.5.0"},
      {"other 0.5.0 linux-x86_64", "The release is not signed for version 0.5.0"},
      {"ostrel 0.5.0 linux-aarch64", "The release is not signed for linux-x86_64"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.comment);
    const auto checked = check_release_comment(c.comment, "0.5.0", "linux-x86_64");
    if (*c.failure == '\0') {
      EXPECT_TRUE(checked.has_value()) << checked.error().message;
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().message, c.failure);
    }
  }
}

}  // namespace
}  // namespace ostrel::updater
