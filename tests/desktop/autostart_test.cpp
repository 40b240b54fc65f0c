/*
 * Drives the start-at-login functions against throwaway XDG folders and checks what they write and
 * how they answer. The fixture points both config variables into one temporary root, so an entry
 * written by enable_autostart can be read back through user_exec, while system entries are planted
 * by hand. A separate table test pins the quoting of the Exec value and needs no fixture.
 */
#include "desktop/autostart.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>

namespace ostrel::desktop {
namespace {

namespace fs = std::filesystem;

// Each test gets its own user and system config folders through the XDG variables.
class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("ostrel-as-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left files under the same name, and a stale entry would upset
    // the first autostart_enabled() check.
    fs::remove_all(root_);
    // Only the system side is created; the user folder stays absent, so enabling has to make it.
    fs::create_directories(root_ / "system" / "autostart");
    ::setenv("XDG_CONFIG_HOME", (root_ / "user").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root_ / "system").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Opening the stream truncates, so a second call replaces the entry, and the temporary closes it
  // before the next query reads it.
  void write_system_entry(const std::string& extra) {
    std::ofstream(root_ / "system" / "autostart" / "com.talvena.ostrel.desktop")
        << "[Desktop Entry]\nType=Application\nName=ostrel\nExec=ostrel --autostart\n"
        << extra;
  }

  std::string user_exec() {
    g_autoptr(GKeyFile) kf = g_key_file_new();
    if (!g_key_file_load_from_file(kf, user_autostart_file().c_str(), G_KEY_FILE_NONE, nullptr))
      return "";
    g_autofree char* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    return exec != nullptr ? exec : "";
  }

  fs::path root_;
};

TEST_F(AutostartTest, EnableWritesAnEntryWithAutostartAndDisableRemovesIt) {
  EXPECT_FALSE(autostart_enabled());
  ASSERT_TRUE(enable_autostart("/opt/ostrel/bin/ostrel"));
  EXPECT_EQ(user_autostart_file(), root_ / "user" / "autostart" / "com.talvena.ostrel.desktop");
  EXPECT_TRUE(autostart_enabled());
  EXPECT_EQ(user_exec(), "\"/opt/ostrel/bin/ostrel\" --autostart");

  ASSERT_TRUE(disable_autostart());
  EXPECT_FALSE(fs::exists(user_autostart_file()));
  EXPECT_FALSE(autostart_enabled());
  EXPECT_TRUE(disable_autostart()) << "disabling twice is fine";
}

TEST_F(AutostartTest, TheQueryLooksAtTheSystemFolderToo) {
  write_system_entry("");
  EXPECT_TRUE(autostart_enabled());
  write_system_entry("X-GNOME-Autostart-enabled=false\n");
  EXPECT_FALSE(autostart_enabled());
}

// With only a system entry present, disabling must still turn the query false, and enabling
// afterwards must win over whatever disabling left.
TEST_F(AutostartTest, DisableHidesASystemEntry) {
  write_system_entry("");
  ASSERT_TRUE(disable_autostart());
  EXPECT_FALSE(autostart_enabled());
  ASSERT_TRUE(enable_autostart("/usr/bin/ostrel"));
  EXPECT_TRUE(autostart_enabled());
}

TEST(AutostartExec, PathsAreQuotedByTheDesktopEntryRules) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // A percent sign starts a field code in Exec, so 100% becomes 100%%; one backslash in the path
  // becomes two.
  const Case cases[] = {
      {"/usr/bin/ostrel", R"("/usr/bin/ostrel" --autostart)"},
      {"/home/a b/ostrel", R"("/home/a b/ostrel" --autostart)"},
      {"/home/$x/`y`/\"z\"", R"("/home/\$x/\`y\`/\"z\"" --autostart)"},
      {"/home/100%/ostrel", R"("/home/100%%/ostrel" --autostart)"},
      {"/a\\b", R"("/a\\b" --autostart)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(desktop_exec_line(c.path, "--autostart"), c.exec);
  }
}

}  // namespace
}  // namespace ostrel::desktop
