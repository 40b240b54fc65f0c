/*
 * Pins which GTK theme names count as dark: "dark" or "Dark" after a dash or colon does, while
 * "Darkly" and an empty name do not.
 */
#include "desktop/color_scheme.h"

#include <gtest/gtest.h>

namespace ostrel::desktop {
namespace {

TEST(ColorScheme, DarkGtkThemesAreToldByTheirNames) {
  struct Case {
    const char* name;
    bool dark;
  };
  const Case cases[] = {
      {"Adwaita-dark", true}, {"Yaru-Dark", true}, {"Adwaita:dark", true},  // GTK_THEME's form
      {"Adwaita", false},     {"Darkly", false},   {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gtk_theme_name_is_dark(c.name), c.dark);
  }
}

}  // namespace
}  // namespace ostrel::desktop
