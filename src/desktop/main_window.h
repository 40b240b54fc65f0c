// The one window, labelled "main": undecorated, transparent where the screen composites, with
// the page's web view filling it. Closing only hides it. Its placement is tracked as it changes
// so that it can be saved at any moment of the exit.
//
// GUI thread only.
#pragma once

#include <optional>

#include "desktop/window_state.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef union _GdkEvent GdkEvent;

namespace ostrel::desktop {

class PageTransport;

struct MainWindowOptions {
  std::optional<WindowPlacement> placement;  // restored when it fits on a monitor
  bool automation = false;                   // the web view is driven by WebDriver (tests)
};

class MainWindow {
 public:
  static constexpr int kWidth = 440;
  static constexpr int kHeight = 620;
  static constexpr int kMinWidth = 320;
  static constexpr int kMinHeight = 240;

  MainWindow(GtkApplication* app, PageTransport& transport, const MainWindowOptions& options);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }
  WebKitUserContentManager* content_manager() const { return content_manager_; }

  void load_page();

  // Shows, unminimizes and raises the window and gives it the focus.
  void show();
  void hide();
  bool visible() const;
  bool minimized() const;
  bool composited() const;

  // The placement to save: the normal size and position, and the window's states.
  WindowPlacement placement() const { return placement_; }

  // The most recent button press inside the page, while its button is still down (drags and
  // popup menus start from it); or null.
  GdkEvent* last_press() const { return last_press_; }

  // Signal plumbing (file-static callbacks reach these).
  void record_button_event(GdkEvent* event);
  void record_configure();
  void record_state(unsigned new_state);

 private:
  void apply_placement(const WindowPlacement& p);

  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  PageTransport& transport_;
  GdkEvent* last_press_ = nullptr;
  WindowPlacement placement_;
  bool maximized_or_full_ = false;
};

}  // namespace ostrel::desktop
