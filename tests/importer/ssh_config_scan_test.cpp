/*
 * Checks how an ssh config becomes tunnel commands, once through real files under a temporary home
 * and once through text with an injected file reader. The order of commands, the source given for
 * each and the line numbers in problems are all part of what is checked.
 */
#include "importer/ssh_config_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/temp_dir.h"

namespace ostrel::importer {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SshConfigScan, OneTunnelPerHostWithAForwardIncludesFollowed) {
  fakes::TempDir home;
  const auto ssh = home.path() / ".ssh";
  std::filesystem::create_directories(ssh / "config.d");
  // Include stands first, so the hosts of work.conf precede `db-tunnel` in the result. `plain` has
  // no forward, and the wildcard host and the Match block yield no command although they have one.
  fakes::write_bytes(ssh / "config",
                     "Include config.d/*.conf\n"
                     "Host db-tunnel\n"
                     "  HostName db.internal\n"
                     "  LocalForward 5432 localhost:5432\n"
                     "Host plain\n"
                     "  HostName plain.example\n"
                     "Host *.example\n"
                     "  DynamicForward 1080\n"
                     "Match host jump\n"
                     "  RemoteForward 9000 localhost:9000\n");
  // Two names on one Host line give two commands, and the `=` form of an option counts like the
  // spaced one.
  fakes::write_bytes(ssh / "config.d" / "work.conf", "Host socks proxy\n  DynamicForward=1080\n");
  const ScanResult found = scan_ssh_config(home.path());
  EXPECT_THAT(found.problems, IsEmpty());
  ASSERT_EQ(found.commands.size(), 3u);
  EXPECT_EQ(found.commands[0].name, "socks");
  EXPECT_EQ(found.commands[0].source, (ssh / "config.d" / "work.conf").string());
  EXPECT_EQ(found.commands[1].name, "proxy");
  const FoundCommand& db = found.commands[2];
  EXPECT_EQ(db.name, "db-tunnel");
  EXPECT_EQ(db.command, "ssh -N db-tunnel");
  EXPECT_EQ(db.group, "Tunnels");
  EXPECT_EQ(db.source, "~/.ssh/config");
  EXPECT_TRUE(db.keep_alive);
  EXPECT_TRUE(db.restart_on_resume);
}

TEST(SshConfigScan, MistakesAreNamedWithTheirLineAndTheRestStillCounts) {
  const ReadFile none = [](const std::filesystem::path&) { return std::nullopt; };
  const ScanResult found = scan_ssh_config_text(
      "Host\nInclude missing.conf\nHost ok\n  LocalForward\n  LocalForward 8080 web:80\n",
      "~/.ssh/config", "/nowhere/.ssh", none);
  ASSERT_EQ(found.commands.size(), 1u);
  EXPECT_EQ(found.commands[0].name, "ok");
  EXPECT_THAT(found.problems, ElementsAre("~/.ssh/config: `Host` without a name at line 1",
                                          "~/.ssh/config: a forward without a port at line 4"));
}

TEST(SshConfigScan, NoConfigFindsNothing) {
  // The home has no .ssh folder either; a missing config is an empty result, not a problem.
  fakes::TempDir home;
  const ScanResult found = scan_ssh_config(home.path());
  EXPECT_THAT(found.commands, IsEmpty());
  EXPECT_THAT(found.problems, IsEmpty());
}

}  // namespace
}  // namespace ostrel::importer
