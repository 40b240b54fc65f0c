/*
 * Checks that a window placement survives a save and a load through a JSON file that holds one
 * object per window label. Each fixture test works in its own temporary folder, made fresh in
 * SetUp and deleted in TearDown. Loading gives an empty optional for anything unusable, while
 * saving replaces an unreadable file and keeps the entries of other labels. The last test needs no
 * folder, since it only compares the default path under changed environment variables.
 */
#include "desktop/window_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace ostrel::desktop {
namespace {

namespace fs = std::filesystem;

class WindowStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes running side by side out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("ostrel-ws-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The temporary stream is destroyed at the end of the statement, so the text is flushed and
  // closed before a test loads the file.
  void write(const std::string& text) { std::ofstream(file()) << text; }
  fs::path file() const { return dir_ / ".window-state.json"; }
  fs::path dir_;
};

TEST_F(WindowStateTest, SavedPlacementComesBackAndOtherLabelsStay) {
  write(R"({"other": {"x": 1}})");
  WindowPlacement p{120, 80, 500, 700, false, false, false};
  ASSERT_TRUE(save_window_placement(file(), "main", p));
  EXPECT_EQ(load_window_placement(file(), "main"), p);
  auto doc = nlohmann::json::parse(std::ifstream(file()));
  EXPECT_EQ(doc["other"]["x"], 1);
  // No temporary file may stay behind next to the saved one.
  EXPECT_FALSE(fs::exists(dir_ / ".window-state.json.tmp"));
}

TEST_F(WindowStateTest, SaveCreatesTheFolderAndAPrivateFile) {
  fs::path nested = dir_ / "a" / "b" / ".window-state.json";
  WindowPlacement p{0, 0, 440, 620, true, false, false};
  ASSERT_TRUE(save_window_placement(nested, "main", p));
  EXPECT_EQ(load_window_placement(nested, "main"), p);
  // Masks the status down to the permission bits, so the folder must be exactly 0700 and the file
  // exactly 0600, whatever the umask.
  auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; };
  EXPECT_EQ(mode(dir_ / "a"), fs::perms::owner_all);
  EXPECT_EQ(mode(nested), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(WindowStateTest, BrokenOrSenselessFilesGiveNoPlacement) {
  // The cases go from unparsable text through wrong JSON shapes to bad fields: a zero width, a
  // width given as a string, a missing y, and 99999999999, which does not fit in 32 bits.
  const char* cases[] = {
      "",
      "not json",
      "[1,2]",
      R"({"main": 5})",
      R"({"main": {"x": 1, "y": 2, "width": 0, "height": 100}})",
      R"({"main": {"x": 1, "y": 2, "width": "440", "height": 620}})",
      R"({"main": {"x": 1, "width": 440, "height": 620}})",
      R"({"main": {"x": 1, "y": 2, "width": 99999999999, "height": 620}})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    write(text);
    EXPECT_FALSE(load_window_placement(file(), "main").has_value());
  }
  EXPECT_FALSE(load_window_placement(dir_ / "missing.json", "main").has_value());
}

// "{{{" cannot be parsed, so there are no other labels to keep and the save must still succeed.
TEST_F(WindowStateTest, ABrokenFileIsReplacedOnSave) {
  write("{{{");
  WindowPlacement p{5, 6, 400, 300, false, true, false};
  ASSERT_TRUE(save_window_placement(file(), "main", p));
  EXPECT_EQ(load_window_placement(file(), "main"), p);
}

TEST(WindowStateFolder, DefaultFolderIgnoresTheDataDirOverride) {
  ::setenv("OSTREL_DATA_DIR", "/tmp/elsewhere", 1);
  ::setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
  // XDG_DATA_HOME decides while it is set; once it is unset, the path falls back to .local/share
  // under HOME. OSTREL_DATA_DIR stays set through both checks and must change neither.
  EXPECT_EQ(window_state_file(), fs::path("/tmp/xdg-data/com.talvena.ostrel/.window-state.json"));
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "/tmp/home-x", 1);
  EXPECT_EQ(window_state_file(),
            fs::path("/tmp/home-x/.local/share/com.talvena.ostrel/.window-state.json"));
  ::unsetenv("OSTREL_DATA_DIR");
}

}  // namespace
}  // namespace ostrel::desktop
