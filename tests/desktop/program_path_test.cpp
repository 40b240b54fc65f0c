#include "desktop/program_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace ostrel::desktop {
namespace {

namespace fs = std::filesystem;

// A folder with bin/ostrel and a link to it, made the current folder and the only PATH entry.
class ProgramPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("ostrel-pp-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    std::ofstream(root_ / "bin" / "ostrel") << "#!/bin/sh\n";
    fs::permissions(root_ / "bin" / "ostrel", fs::perms::owner_all);
    fs::create_symlink(root_ / "bin" / "ostrel", root_ / "link");
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    ::setenv("PATH", (root_ / "bin").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }

  fs::path root_, old_cwd_;
  std::string old_path_;
};

TEST_F(ProgramPathTest, ThePathAsTheUserStartedIt) {
  struct Case {
    const char* appimage;
    std::string argv0;
    fs::path want;
  };
  const Case cases[] = {
      {nullptr, "ostrel", root_ / "bin" / "ostrel"},               // found in PATH
      {nullptr, "./bin/../bin/ostrel", root_ / "bin" / "ostrel"},  // made absolute and tidied
      {nullptr, (root_ / "link").string(), root_ / "link"},        // a link is kept, not followed
      {"/home/u/Apps/ostrel.AppImage", "ostrel", "/home/u/Apps/ostrel.AppImage"},
      {"relative.AppImage", "ostrel", root_ / "bin" / "ostrel"},  // only an absolute $APPIMAGE
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv0);
    EXPECT_EQ(started_program_path(c.appimage, c.argv0), c.want);
  }
}

TEST_F(ProgramPathTest, AnUnknownNameFallsBackToTheRunningExecutable) {
  EXPECT_EQ(started_program_path(nullptr, "no-such-program"), fs::read_symlink("/proc/self/exe"));
}

}  // namespace
}  // namespace ostrel::desktop
