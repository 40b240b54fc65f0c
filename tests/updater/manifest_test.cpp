/*
 * Checks how parse_manifest turns an update manifest's JSON into a release, and which platform
 * keys this build looks for. The keys form an ordered list: the first one present under
 * "platforms" supplies the URL and signature, and a manifest without that object can give both at
 * its top level. Anything malformed has to produce an error that names the exact field or platform
 * at fault.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

namespace ostrel::updater {
namespace {

// Fixed here rather than taken from platform_keys(), so the parsing tests give the same result on
// every system. The order is the order of preference.
const std::vector<std::string> kKeys = {"linux-x86_64", "linux-x86_64-bundle"};

TEST(ManifestTest, PlatformKeysNameThisSystemThenItsInstallerKinds) {
  const auto keys = platform_keys();
  ASSERT_EQ(keys.size(), 2u);
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(keys, kKeys);
#endif
  // Unlike the literal names above, this relation is checked on every platform.
  EXPECT_EQ(keys[1], keys[0] + "-bundle");
}

TEST(ManifestTest, PicksTheFirstPlatformKeyItHas) {
  struct Case {
    const char* name;
    const char* json;
    const char* url;
  };
  // In the first case both keys are present and the plain one wins. In the second the Windows
  // entry is passed over although it comes first, because it is not in kKeys, and the bundle entry
  // is used. The third has no "platforms" at all.
  const Case kCases[] = {
      {"plain key",
       R"({"version":"0.5.0","platforms":{"linux-x86_64":{"url":"https://a/x","signature":"s"},
           "linux-x86_64-bundle":{"url":"https://a/y","signature":"s"}}})",
       "https://a/x"},
      {"installer kind fallback",
       R"({"version":"0.5.0","platforms":{"windows-x86_64":{"url":"https://a/w","signature":"s"},
           "linux-x86_64-bundle":{"url":"https://a/y","signature":"s"}}})",
       "https://a/y"},
      {"top level", R"({"version":"0.5.0","url":"https://a/t","signature":"s"})", "https://a/t"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto release = parse_manifest(c.json, kKeys);
    ASSERT_TRUE(release.has_value()) << release.error().message;
    EXPECT_EQ(release->url, c.url);
    EXPECT_EQ(release->signature, "s");
    EXPECT_EQ(release->version, "0.5.0");
  }
}

TEST(ManifestTest, NotesAreOptional) {
  const auto with = parse_manifest(
      R"({"version":"0.5.0","notes":"Faster logs","url":"https://a","signature":"s"})", kKeys);
  const auto without =
      parse_manifest(R"({"version":"0.5.0","url":"https://a","signature":"s"})", kKeys);
  const auto null = parse_manifest(
      R"({"version":"0.5.0","notes":null,"url":"https://a","signature":"s"})", kKeys);
  // All three must have parsed before the lines below may dereference them.
  ASSERT_TRUE(with && without && null);
  EXPECT_EQ(with->notes, "Faster logs");
  EXPECT_EQ(without->notes, std::nullopt);
  // An explicit null counts as absent, whereas a value of another type, such as the number 3, is
  // an error in the next test.
  EXPECT_EQ(null->notes, std::nullopt);
}

TEST(ManifestTest, ExplainsWhatIsWrong) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Most cases break a single thing in an otherwise sufficient manifest, so the message shows
  // which check fired. The first has a valid platform entry, but for another system, and the error
  // lists the keys that were tried, in order. A version must be a string and also a semantic
  // version: 5 fails the first rule and "five" the second. Faults inside a platform entry name
  // that platform.
  const Case kCases[] = {
      {R"({"version":"0.5.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       "None of the platform keys `linux-x86_64`, `linux-x86_64-bundle` was found in the update "
       "manifest's \"platforms\" object"},
      {R"({"version":"0.5.0"})",
       "The update manifest has neither a \"platforms\" object nor a \"url\""},
      {"not json", "The update manifest is not valid JSON"},
      {"[1]", "The update manifest is not a JSON object"},
      {R"({"url":"u","signature":"s"})", "The update manifest has no \"version\""},
      {R"({"version":5,"url":"u","signature":"s"})",
       "The update manifest's \"version\" is not a string"},
      {R"({"version":"five","url":"u","signature":"s"})",
       "The update manifest's version `five` is not a semantic version"},
      {R"({"version":"0.5.0","notes":3,"url":"u","signature":"s"})",
       "The update manifest's \"notes\" is not a string"},
      {R"({"version":"0.5.0","platforms":[]})",
       "The update manifest's \"platforms\" is not an object"},
      {R"({"version":"0.5.0","platforms":{"linux-x86_64":{"url":"u"}}})",
       "The update manifest has no \"signature\" in platform `linux-x86_64`"},
      {R"({"version":"0.5.0","platforms":{"linux-x86_64":"u"}})",
       "The update manifest's entry in platform `linux-x86_64` is not an object"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    const auto release = parse_manifest(c.json, kKeys);
    ASSERT_FALSE(release.has_value());
    EXPECT_EQ(release.error().message, c.message);
  }
}

}  // namespace
}  // namespace ostrel::updater
