// The desktop's light or dark preference, for the page's "System" theme:
//
//   1. the settings portal's org.freedesktop.appearance color-scheme (1 prefers dark, 2 light),
//      followed live through its SettingChanged signal;
//   2. else, or while it says "no preference", GTK's settings as the desktop gave them at start:
//      gtk-application-prefer-dark-theme, or a theme name (GTK_THEME's, else the setting's)
//      ending in "-dark" or ":dark" (followed live).
//
// The app itself later sets gtk-application-prefer-dark-theme to match the page's theme, so that
// value is read once, before that.
//
// GUI thread only.
#pragma once

#include <functional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;

namespace ostrel::desktop {

class ColorScheme {
 public:
  // `on_change` runs on the GUI thread whenever dark() changes.
  explicit ColorScheme(std::function<void()> on_change);
  ~ColorScheme();
  ColorScheme(const ColorScheme&) = delete;
  ColorScheme& operator=(const ColorScheme&) = delete;

  bool dark() const;

  // File-static glue.
  void set_portal_value(int value);  // -1: the portal has none
  // Asks again with the older method; false when it did, true when that was tried already.
  bool read_legacy();
  void on_gtk_theme_changed();

 private:
  void update();

  std::function<void()> on_change_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancel_ = nullptr;
  unsigned subscription_ = 0;
  int portal_value_ = -1;
  bool legacy_read_ = false;
  bool gtk_prefer_dark_ = false;  // as the desktop set it at start
  bool gtk_theme_dark_ = false;
  bool dark_ = false;
};

// Whether a GTK theme name is a dark one ("Adwaita-dark", "Yaru-Dark").
bool gtk_theme_name_is_dark(const std::string& name);

}  // namespace ostrel::desktop
