// The two desktop entries ostrel ships or writes, checked by desktop-file-validate (Debian's
// desktop-file-utils) the way a distribution's lint would.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/autostart.h"

namespace ostrel::desktop {
namespace {

namespace fs = std::filesystem;

// Runs desktop-file-validate; answers its whole output, or a note when it failed.
std::string validate(const fs::path& file) {
  const char* argv[] = {"desktop-file-validate", file.c_str(), nullptr};
  g_autofree char* out = nullptr;
  g_autofree char* err = nullptr;
  int status = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                    nullptr, &out, &err, &status, &error)) {
    return std::string("cannot run desktop-file-validate: ") + error->message;
  }
  std::string text = std::string(out != nullptr ? out : "") + (err != nullptr ? err : "");
  if (!g_spawn_check_wait_status(status, nullptr))
    text += "(failed)";
  return text;
}

TEST(DesktopFiles, TheLauncherFileIsValidAndOffersTheApplicationsActions) {
  fs::path file = fs::path(OSTREL_DESKTOP_RESOURCES) / "com.talvena.ostrel.desktop";
  // Hints count too: a second main category shows the app twice in some menus.
  EXPECT_EQ(validate(file), "");

  g_autoptr(GKeyFile) kf = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr));
  g_auto(GStrv) actions =
      g_key_file_get_string_list(kf, G_KEY_FILE_DESKTOP_GROUP, "Actions", nullptr, nullptr);
  ASSERT_NE(actions, nullptr);
  // The names of the application's own actions (application.cpp), which D-Bus activation calls.
  EXPECT_EQ(std::vector<std::string>(actions, actions + g_strv_length(actions)),
            (std::vector<std::string>{"show", "stop-all", "quit"}));
  EXPECT_TRUE(g_key_file_get_boolean(kf, G_KEY_FILE_DESKTOP_GROUP, "DBusActivatable", nullptr));
}

TEST(DesktopFiles, TheStartAtLoginEntryIsValid) {
  fs::path root = fs::temp_directory_path() / ("ostrel-df-" + std::to_string(::getpid()));
  fs::remove_all(root);
  ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  for (const char* program : {"/usr/bin/ostrel", "/home/a b/100%/ostrel.AppImage"}) {
    SCOPED_TRACE(program);
    ASSERT_TRUE(enable_autostart(program));
    EXPECT_EQ(validate(user_autostart_file()), "");
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace ostrel::desktop
