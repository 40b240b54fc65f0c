// The one window, labelled "main": undecorated, transparent where the screen composites, with
// the page's web view filling it. Closing only hides it, or minimizes it while no tray shows
// the icon that brings it back. A press within kResizeBorder pixels of an edge resizes it. Its
// placement is tracked as it changes so that it can be saved at any moment of the exit.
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
typedef struct _GdkEventMotion GdkEventMotion;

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
  static constexpr int kResizeBorder = 6;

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
  // A close request: hides, or minimizes when closing should keep the window reachable.
  void close();
  void set_close_minimizes(bool minimize) { close_minimizes_ = minimize; }
  // Shows the window minimized, without taking the focus.
  void show_minimized();
  bool visible() const;
  bool minimized() const;
  bool composited() const;

  // The placement to save: the normal size and position, and the window's states.
  WindowPlacement placement() const { return placement_; }

  // The most recent button press inside the page, while its button is still down (drags start
  // from it); or null.
  GdkEvent* last_press() const { return last_press_; }
  // The most recent button or key event inside the page, which opened whatever the page asks
  // for now (a popup menu); or null before the first.
  GdkEvent* last_input() const { return last_input_; }

  // Signal plumbing (file-static callbacks reach these). The button and motion handlers answer
  // whether the event started or showed an edge resize (the page does not see those).
  bool on_button_event(GdkEvent* event);
  bool on_motion(GdkEventMotion* event);
  void record_input(GdkEvent* event);
  void record_configure();
  void record_state(unsigned new_state);
  // Tells the transport whether the window is on screen now.
  void note_shown();

 private:
  void apply_placement(const WindowPlacement& p);
  // The edge or corner under a point of the web view, if it is within the border.
  bool edge_at(double x, double y, int* edge) const;

  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  PageTransport& transport_;
  GdkEvent* last_press_ = nullptr;
  GdkEvent* last_input_ = nullptr;
  bool edge_cursor_ = false;  // the view shows a resize cursor of ours
  bool close_minimizes_ = false;
  WindowPlacement placement_;
  bool maximized_or_full_ = false;
};

}  // namespace ostrel::desktop
