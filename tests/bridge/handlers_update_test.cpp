// The update commands through the command table: what the page receives as JSON text or
// message. The updater's own behaviour is tested in tests/updater.
#include "bridge/handlers_update.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "fakes/loopback_http_server.h"
#endif

namespace ostrel::bridge {
namespace {

#ifdef _WIN32

// The Windows build has no updater and no release key.
TEST(UpdateHandlersTest, BothCommandsAnswerThatThisIsNoReleasedBuild) {
  // The commands are registered even without an updater, so the page gets a clear message where it
  // would otherwise get "not found".
  CommandTable table;
  register_update_commands(table, nullptr);
  for (const char* name : {"check_update", "install_update"}) {
    SCOPED_TRACE(name);
    const auto answer = table.call(name, "{}");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, "updates are only available in released builds");
  }
}

#else

using fakes::LoopbackServer;
using nlohmann::ordered_json;

// A release public key is public: any valid one serves a check, which verifies nothing.
constexpr const char* kPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgM0I0Njk3RTJEQzRCNzEwMApSV1FBY1V2YzRwZE"
    "dPM3lGVFNoUVBDdFEvelczMDhMNU5ZZ3lOVUhxVnBRZ2d3dFBtVUFBSnA3RQo=";

// Puts a local HTTP server in the place of the release site. A test publishes a manifest,
// registers the commands with a config that points at it, and calls them through the table.
class UpdateHandlersTest : public ::testing::Test {
 protected:
  void publish(const ordered_json& manifest) {
    server_.set("/public/ostrel/latest.json", {200, "OK", manifest.dump(), {}});
  }
  updater::UpdaterConfig config(bool with_key = true) const {
    // The endpoint is on this machine, so loopback addresses have to be allowed explicitly.
    updater::UpdaterConfig config{{{"endpoints", {server_.url("/public/ostrel/latest.json")}}},
                                  /*allow_loopback=*/true};
    // Leaving the key out makes the config look like a build that was not released.
    if (with_key)
      config.section["pubkey"] = kPubkey;
    return config;
  }

  LoopbackServer server_;
  CommandTable table_;
};

TEST_F(UpdateHandlersTest, CheckAnswersUpdateInfoOrNull) {
  register_update_commands(table_, config(), nullptr);
  struct Case {
    ordered_json manifest;
    const char* answer;
  };
  // The answer carries version and notes but not url or signature. Missing notes become null and
  // do not drop out. 0.5.0 is offered and 0.4.0 is not, so the rows hold while the running version
  // is at least 0.4.0 and below 0.5.0.
  const Case kCases[] = {
      {{{"version", "0.5.0"}, {"notes", "New tray"}, {"url", "https://a/x"}, {"signature", "s"}},
       R"({"version":"0.5.0","notes":"New tray"})"},
      {{{"version", "0.5.0"}, {"url", "https://a/x"}, {"signature", "s"}},
       R"({"version":"0.5.0","notes":null})"},
      {{{"version", "0.4.0"}, {"url", "https://a/x"}, {"signature", "s"}}, "null"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.manifest.dump());
    // Replaces the manifest at the same path, so it has to come before the call that fetches it.
    publish(c.manifest);
    // Arguments are ignored by commands that take none.
    const auto answer = table_.call("check_update", R"({"force":true})");
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(*answer, c.answer);
  }
}

TEST_F(UpdateHandlersTest, RejectionsCarryTheUpdatersMessages) {
  register_update_commands(table_, config(/*with_key=*/false), nullptr);
  const auto check = table_.call("check_update", "{}");
  ASSERT_FALSE(check.has_value());
  EXPECT_EQ(check.error().message, "updates are only available in released builds");
  // Without a key the check is refused before anything is sent, so the server has seen no request.
  EXPECT_TRUE(server_.requests().empty());

  // Installing is refused with a different message: the null host passed at registration means
  // there is no application to install into.
  const auto install = table_.call("install_update", "{}");
  ASSERT_FALSE(install.has_value());
  EXPECT_EQ(install.error().message, "Updates can only be installed from the ostrel application");
}

TEST_F(UpdateHandlersTest, TheBuiltInSettingsOfThisBuildAnswerWithoutAKey) {
  // The expected message depends on how the build was configured, so with a usable key the test is
  // skipped.
  if (updater::has_usable_pubkey(updater::builtin_updater_config().section))
    GTEST_SKIP() << "this build was given a release key";
  // This overload takes no config and falls back on the settings built into the program.
  register_update_commands(table_, nullptr);
  const auto check = table_.call("check_update", "{}");
  ASSERT_FALSE(check.has_value());
  EXPECT_EQ(check.error().message, "updates are only available in released builds");
}

#endif

}  // namespace
}  // namespace ostrel::bridge
