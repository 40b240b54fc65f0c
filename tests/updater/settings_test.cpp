/*
 * Checks the updater's settings: whether a public key is configured, which URLs may be contacted,
 * and what configuration is built in. Loopback permission runs through all of it, since it lets
 * plain HTTP reach this machine and, as a build constant, decides whether environment variables
 * may replace the endpoint and key.
 */
#include "updater/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/build_info.h"
#include "updater/build_config.h"

namespace ostrel::updater {
namespace {

using nlohmann::ordered_json;

TEST(SettingsTest, PubkeyIsUsableOnlyAsNonBlankText) {
  struct Case {
    const char* name;
    ordered_json section;
    bool usable;
  };
  // A braced list of pairs that start with a string becomes a JSON object, so each section here is
  // an object except the bare array. The last key is far too short to be real and still counts as
  // usable: only non-blank text is required, and parsing comes later.
  const Case kCases[] = {
      {"missing", {{"endpoints", ordered_json::array()}}, false},
      {"not a string", {{"pubkey", 5}}, false},
      {"null", {{"pubkey", nullptr}}, false},
      {"empty", {{"pubkey", ""}}, false},
      {"white space", {{"pubkey", " \t\n "}}, false},
      {"section not an object", ordered_json::array(), false},
      {"text", {{"pubkey", "RWQAcUvc"}}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(has_usable_pubkey(c.section), c.usable);
  }
}

TEST(SettingsTest, OnlyHttpsUnlessLoopbackIsAllowed) {
  struct Case {
    const char* url;
    bool strict;    // accepted without allow_loopback
    bool loopback;  // accepted with allow_loopback
  };
  constexpr Case kCases[] = {
      {"https://releases.example.org/public/ostrel/latest.json", true, true},
      {"HTTPS://releases.example.org/x", true, true},
      {"http://releases.example.org/public/ostrel/latest.json", false, false},
      {"http://127.0.0.1:8080/latest.json", false, true},
      {"http://127.9.8.7/latest.json", false, true},
      {"http://localhost:1/latest.json", false, true},
      {"http://[::1]:1/latest.json", false, true},
      {"http://10.0.0.1/latest.json", false, false},
      {"http://127.0.0.1.example.org/latest.json", false, false},
      {"ftp://127.0.0.1/latest.json", false, false},
      {"file:///tmp/latest.json", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(check_url(c.url, false, "The URL").has_value(), c.strict);
    EXPECT_EQ(check_url(c.url, true, "The URL").has_value(), c.loopback);
  }
  // The last argument becomes the start of the message, so the caller decides what the URL is
  // called.
  const auto refused = check_url("http://example.org/x", true, "The update endpoint");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "The update endpoint must use HTTPS: http://example.org/x");
  EXPECT_EQ(check_url("no url", false, "The URL").error().message,
            "The URL is not a valid URL: no url");
}

TEST(SettingsTest, BuiltInConfigurationHasTheUpdaterSection) {
  const auto config = builtin_updater_config();
  // Stops here if the section is no object, because indexing it by key below requires one.
  ASSERT_TRUE(config.section.is_object());
  EXPECT_TRUE(config.section["endpoints"].is_array());
  EXPECT_TRUE(config.section["pubkey"].is_string());
  EXPECT_EQ(running_version(), base::build::kVersion);
}

TEST(SettingsTest, OnlyATestBuildTakesTheReleaseSettingsFromTheEnvironment) {
  ::setenv("OSTREL_TEST_UPDATE_ENDPOINT", "http://127.0.0.1:9/public/ostrel/latest.json", 1);
  ::setenv("OSTREL_TEST_UPDATE_PUBKEY", "a key", 1);
  // The variables are read during this call, so they can be removed straight after it and do not
  // reach other tests.
  const auto config = builtin_updater_config();
  ::unsetenv("OSTREL_TEST_UPDATE_ENDPOINT");
  ::unsetenv("OSTREL_TEST_UPDATE_PUBKEY");
  // The build decides which branch runs, but this is not a template, so both must compile in every
  // build.
  if constexpr (build::kAllowLoopback) {
    // The single address from the environment becomes an array with one element, replacing the
    // built-in list.
    EXPECT_EQ(config.section["endpoints"].dump(),
              R"(["http://127.0.0.1:9/public/ostrel/latest.json"])");
    EXPECT_EQ(config.section["pubkey"], "a key");
    EXPECT_TRUE(config.allow_loopback);
  } else {
    EXPECT_EQ(config.section["pubkey"], std::string(build::kPubkey));
    EXPECT_FALSE(config.allow_loopback);
  }
}

}  // namespace
}  // namespace ostrel::updater
