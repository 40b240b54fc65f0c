// The tray icon: our own StatusNotifierItem on the session bus, with its menu exported through
// libdbusmenu, registered with org.kde.StatusNotifierWatcher (and again whenever a watcher comes
// back). On X11 without a watcher, a GtkStatusIcon stands in until one appears.
//
// Whether anything shows the icon at all (a watcher, or an X11 tray that embedded the stand-in)
// is known a moment after create(); on_host_changed tells it then, and again at every change.
//
//   Tray tray({.on_menu = ..., .on_click = ...});
//   tray.create(build_tray_menu(rows), tray_tooltip(rows));
//   tray.update(...);  // the whole menu and the tooltip, replaced at once
//
// GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "desktop/tray_menu.h"

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;
typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;

namespace ostrel::desktop {

inline constexpr const char* kTrayItemPath = "/StatusNotifierItem";
inline constexpr const char* kTrayMenuPath = "/MenuBar";

class Tray {
 public:
  struct Handlers {
    std::function<void(const std::string& item_id)> on_menu;  // a menu item was chosen
    std::function<void()> on_click;                           // the icon's primary activation
    std::function<void(bool shown)> on_host_changed;          // whether any host shows the icon
  };

  explicit Tray(Handlers handlers);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Exports the item on the session bus and starts watching for a watcher. Without a session
  // bus only the X11 fallback can show; without either the application runs without a tray.
  void create(std::vector<TrayItem> menu, std::string tooltip);
  void update(std::vector<TrayItem> menu, std::string tooltip);

  const std::string& tooltip() const { return tooltip_; }
  bool host_present() const;

  // Callbacks from file-static glue.
  void on_watcher_appeared();
  void on_watcher_vanished();
  void on_name_acquired();
  void on_menu_checked(bool on_the_bus);
  void activate() { handlers_.on_click(); }
  void choose(const std::string& id) { handlers_.on_menu(id); }
  GVariant* get_property(const char* name);
  void popup_fallback_menu();
  void on_host_settled();
  void report_host();

 private:
  void export_menu();
  void register_with_watcher();
  void show_fallback(bool show);
  int stable_id(const std::string& key);

  Handlers handlers_;
  std::vector<TrayItem> items_;
  std::string tooltip_;
  GDBusConnection* bus_ = nullptr;
  std::string bus_name_;
  unsigned object_id_ = 0;
  unsigned owner_id_ = 0;
  unsigned watch_id_ = 0;
  bool name_owned_ = false;
  bool watcher_present_ = false;
  DbusmenuServer* menu_server_ = nullptr;
  std::unordered_map<std::string, int> menu_ids_;  // item id -> its D-Bus menu id
  int next_menu_id_ = 1;                           // 0 is the root
  GtkStatusIcon* status_icon_ = nullptr;
  GtkWidget* fallback_menu_ = nullptr;
  unsigned settle_id_ = 0;      // the grace period before the first report
  unsigned menu_retry_id_ = 0;  // the next look for the menu on the bus
  int menu_looks_ = 0;          // the looks that did not find it
  GCancellable* cancellable_;   // the look in flight, if any
  bool grace_over_ = false;     // the grace period has passed
  bool watcher_known_ = false;  // the bus said whether a watcher is there
  bool host_settled_ = false;   // the first report was made
  bool reported_host_ = false;  // what it said last
};

}  // namespace ostrel::desktop
