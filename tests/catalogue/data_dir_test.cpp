/*
 * Checks which folder the environment selects for the catalogue, first through the override and
 * then, outside Windows, through the XDG and HOME rules. The tests change the real environment of
 * the process through scoped guards, so guards for the same variable have to nest for the earlier
 * value to come back.
 */
#include "catalogue/data_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace ostrel::catalogue {
namespace {

// Sets or unsets one environment variable for the life of the guard.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string before the variable is set, because setting it may invalidate the
    // pointer from getenv.
    if (const char* old = std::getenv(name))
      old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }

 private:
  void set(const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name_, value ? value->c_str() : "");  // "" removes it
#else
    if (value)
      setenv(name_, value->c_str(), 1);
    else
      unsetenv(name_);
#endif
  }
  // Only the pointer is kept, so the name must outlive the guard, as a literal does.
  const char* name_;
  std::optional<std::string> old_;
};

std::string resolved() {
  auto dir = resolve_data_dir();
  return dir ? dir->string() : "error: " + dir.error().message;
}

TEST(DataDir, OverrideWinsAndIsUsedUnchanged) {
  // Gives the override a competing value to win against.
  ScopedEnv xdg("XDG_DATA_HOME", "/xdg");
  struct Case {
    std::string value;
  } cases[] = {
      {"/srv/ostrel"},
      {"relative/dir"},
      {"~/not-expanded"},
#ifndef _WIN32
      {""},  // set but empty (Windows cannot set an empty variable)
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ScopedEnv dir("OSTREL_DATA_DIR", c.value);
    EXPECT_EQ(resolved(), c.value);
  }
#ifndef _WIN32
  ScopedEnv empty("OSTREL_DATA_DIR", "");
  // An empty folder yields the bare file name, relative to the working directory, not
  // "/commands.json".
  EXPECT_EQ(store_path_in(*resolve_data_dir()).string(), "commands.json");
#endif
}

#ifndef _WIN32
TEST(DataDir, PerUserFolderFollowsTheXdgRules) {
  ScopedEnv dir("OSTREL_DATA_DIR", std::nullopt);
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/data/xdg");
    EXPECT_EQ(resolved(), "/data/xdg/com.talvena.ostrel");
  }
  // Unset, empty and relative values all fall back to the folder under HOME.
  for (std::optional<std::string> ignored :
       {std::optional<std::string>(std::nullopt), std::optional<std::string>(""),
        std::optional<std::string>("relative")}) {
    SCOPED_TRACE(ignored.value_or("(unset)"));
    ScopedEnv xdg("XDG_DATA_HOME", ignored);
    EXPECT_EQ(resolved(), "/home/someone/.local/share/com.talvena.ostrel");
  }
  EXPECT_EQ(store_path_in("/d").string(), "/d/commands.json");
}
#endif

}  // namespace
}  // namespace ostrel::catalogue
