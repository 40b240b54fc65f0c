// Builds the GTK window around a single WebKit view and carries signals between the toolkit, the
// page and the transport. The file-static callbacks get the MainWindow, the transport or both from
// their user data and mostly forward to a method. Pointer events pass through edge_at() first, so
// the window's border acts as a resize frame and the rest reaches the page. State changes and
// hiding end in note_shown(), which reports to the transport. The constructor connects everything
// but neither loads nor shows, so load_page() and one of the show methods must follow.
#define G_LOG_DOMAIN "ostrel-window"

#include "desktop/main_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/build_info.h"
#include "desktop/app_icon.h"
#include "desktop/identity.h"
#include "desktop/page_transport.h"
#include "desktop/uri_scheme.h"

namespace ostrel::desktop {

namespace {

// Both pointers are borrowed. One heap instance serves the load-changed and the composited-changed
// handlers, and the closure of the first deletes it.
struct ViewContext {
  MainWindow* window;
  PageTransport* transport;
};

gboolean on_window_draw_cb(GtkWidget* /*widget*/, cairo_t* cr, gpointer /*user_data*/) {
  // Fully transparent behind the page; the page paints its own rounded frame.
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  // SOURCE replaces the pixels. With cairo's default OVER operator a fully transparent colour
  // would change nothing, and earlier contents would stay.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  // FALSE lets GTK go on and draw the web view over the cleared surface.
  return FALSE;
}

gboolean on_window_delete_event_cb(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
  // Every close request only hides (or minimizes): the commands go on running.
  static_cast<MainWindow*>(data)->close();
  // TRUE stops GTK's default handling, which would destroy the window and leave window_ and
  // web_view_ dangling.
  return TRUE;
}

gboolean on_window_configure_event_cb(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
  static_cast<MainWindow*>(data)->record_configure();
  return FALSE;
}

gboolean on_window_state_event_cb(GtkWidget* /*widget*/, GdkEventWindowState* event,
                                  gpointer data) {
  static_cast<MainWindow*>(data)->record_state(event->new_window_state);
  return FALSE;
}

// GTK's own hide handler runs before this one, so visible() is already false and note_shown()
// reports the window as not shown.
void on_window_hide_cb(GtkWidget* /*widget*/, gpointer data) {
  static_cast<MainWindow*>(data)->note_shown();
}

gboolean on_view_button_event_cb(GtkWidget* /*widget*/, GdkEvent* event, gpointer data) {
  return static_cast<MainWindow*>(data)->on_button_event(event);
}

gboolean on_view_motion_event_cb(GtkWidget* /*widget*/, GdkEventMotion* event, gpointer data) {
  return static_cast<MainWindow*>(data)->on_motion(event);
}

gboolean on_view_key_event_cb(GtkWidget* /*widget*/, GdkEvent* event, gpointer data) {
  // Key events are only remembered; FALSE passes each one on to the page.
  static_cast<MainWindow*>(data)->record_input(event);
  return FALSE;
}

gboolean on_view_context_menu_cb(WebKitWebView* /*view*/, WebKitContextMenu* /*menu*/,
                                 GdkEvent* /*event*/, WebKitHitTestResult* /*hit*/,
                                 gpointer /*data*/) {
  return TRUE;  // no browser menu (reload, back, inspect): the page opens its own menus
}

// TRUE means that the decision was taken here. Other decision types, such as those about a
// response, return FALSE and get WebKit's default.
gboolean on_view_decide_policy_cb(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer /*data*/) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_page_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        g_debug("navigation away blocked: %s", uri != nullptr ? uri : "(null)");
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    // Covers window.open() and links that target a new window: they are refused whatever their
    // address, since there is only this one view.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

void on_view_load_changed_cb(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
  // This runs for every load, also the reload after the page's process ended. A fresh page knows
  // nothing of earlier signals, so it is sent the composited state again, after the transport has
  // heard of the load.
  if (event != WEBKIT_LOAD_STARTED)
    return;
  auto* ctx = static_cast<ViewContext*>(data);
  ctx->transport->page_loading();
  ctx->transport->emit_on_gui("composited", ctx->window->composited() ? "true" : "false");
}

void on_view_web_process_terminated_cb(WebKitWebView* view,
                                       WebKitWebProcessTerminationReason reason,
                                       gpointer /*data*/) {
  // A crashed page comes back by itself; the core kept running meanwhile.
  g_warning("the page's process ended (%d); reloading", static_cast<int>(reason));
  webkit_web_view_load_uri(view, kPageEntry);
}

void on_window_is_active_cb(GObject* window, GParamSpec* /*pspec*/, gpointer data) {
  // The property is read anew because a notify signal says only that it changed. This handler's
  // user data is the transport itself, not the window.
  bool active = gtk_window_is_active(GTK_WINDOW(window));
  static_cast<PageTransport*>(data)->emit_on_gui("focus", active ? "true" : "false");
}

void on_screen_composited_changed_cb(GdkScreen* screen, gpointer data) {
  auto* ctx = static_cast<ViewContext*>(data);
  // What was drawn for the other mode (opaque corners, or none) stays until all is drawn again.
  gtk_widget_queue_draw(GTK_WIDGET(ctx->window->window()));
  ctx->transport->emit_on_gui("composited", gdk_screen_is_composited(screen) ? "true" : "false");
}

// The results are CSS cursor names, as gdk_cursor_new_from_name() expects. The last return serves
// a value outside the enumeration.
const char* edge_cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  return "default";
}

WebKitWebView* on_automation_create_web_view_cb(WebKitAutomationSession* /*session*/,
                                                gpointer data) {
  // The session is handed the application's existing view, so that a test drives the real page and
  // not a blank new one.
  return static_cast<MainWindow*>(data)->web_view();
}

void on_automation_started_cb(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                              gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, base::build::kVersionMajor, base::build::kVersionMinor,
                                      base::build::kVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view_cb), data);
}

// Each monitor is tested alone, so a strip split between two counts only if one part is large
// enough. With a work area 1920 wide starting at 0, a window 440 wide at x = 1840 overlaps by 80
// and passes; at 1841 it overlaps by 79 and fails. Likewise y = -20 leaves 20 of the 40 rows and
// passes, while -21 does not.
bool fits_on_a_monitor(GdkDisplay* display, const WindowPlacement& p) {
  // The top strip, where the page's title bar is, must be reachable with the pointer.
  GdkRectangle title{p.x, p.y, p.width, 40};
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    GdkRectangle overlap;
    if (gdk_rectangle_intersect(&title, &area, &overlap) && overlap.width >= 80 &&
        overlap.height >= 20) {
      return true;
    }
  }
  return false;
}

WebKitWebContext* make_web_context(bool automation) {
  WebKitWebsiteDataManager* data = nullptr;
  if (automation) {
    // An ephemeral manager keeps its data in memory, so automated runs neither read nor change the
    // user's stored settings.
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    // The page's local storage (theme, settings) lives beside the window state.
    std::string base = (default_app_folder() / "webview").string();
    g_autofree char* cache = g_build_filename(g_get_user_cache_dir(), kAppId, "webview", nullptr);
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                           "base-cache-directory", cache, nullptr);
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager, so ours can go.
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The scheme must be known to the context before a view in it loads the page's entry address.
  register_page_scheme(context);
  return context;
}

}  // namespace

MainWindow::MainWindow(GtkApplication* app, PageTransport& transport,
                       const MainWindowOptions& options)
    : transport_(transport) {
  window_ = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window_, kProductName);
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_resizable(window_, TRUE);
  gtk_window_set_default_size(window_, kWidth, kHeight);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  // The window manager enforces this minimum during a drag; apply_placement() applies the same one
  // to restored sizes.
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (GdkPixbuf* icon = app_icon_pixbuf(128)) {
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }

  GtkWidget* widget = GTK_WIDGET(window_);
  GdkScreen* screen = gtk_widget_get_screen(widget);
  // The visual has to be chosen before the window is realized. Without an RGBA visual the default
  // one stays, and the window has no transparency.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen))
    gtk_widget_set_visual(widget, rgba);
  // Keeps GTK from painting the theme's background, leaving the surface to on_window_draw_cb().
  gtk_widget_set_app_paintable(widget, TRUE);
  g_signal_connect(widget, "draw", G_CALLBACK(on_window_draw_cb), nullptr);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_window_delete_event_cb), this);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_window_configure_event_cb), this);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state_event_cb), this);
  g_signal_connect(widget, "hide", G_CALLBACK(on_window_hide_cb), this);
  g_signal_connect(widget, "notify::is-active", G_CALLBACK(on_window_is_active_cb), &transport_);

  WebKitWebContext* context = make_web_context(options.automation);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started_cb), this);
  }
  // The reference from this call is kept in content_manager_ and not released here, unlike those
  // to the settings and the context.
  content_manager_ = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.automation);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  // A small page: software rendering draws it just as fast and costs about 100 MB less
  // (bench/desktop_idle.sh), and no GL driver can break it.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // OSTREL_DEBUG=1 shows the page's console on standard output, for developers.
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings, g_strcmp0(g_getenv("OSTREL_DEBUG"), "1") == 0);
  // The context and the content manager can be set only at construction, so all the properties are
  // passed together to g_object_new().
  web_view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW,  //
                   "web-context", context, "user-content-manager", content_manager_, "settings",
                   settings, "is-controlled-by-automation", options.automation, nullptr));
  g_object_unref(settings);
  g_object_unref(context);  // the view keeps it
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(web_view_, &clear);

  auto* view_ctx = new ViewContext{this, &transport_};
  g_signal_connect_data(
      web_view_, "load-changed", G_CALLBACK(on_view_load_changed_cb), view_ctx,
      [](gpointer d, GClosure*) { delete static_cast<ViewContext*>(d); }, GConnectFlags{});
  // The window lives as long as the application, and with it the context.
  g_signal_connect(screen, "composited-changed", G_CALLBACK(on_screen_composited_changed_cb),
                   view_ctx);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_view_decide_policy_cb), nullptr);
  g_signal_connect(web_view_, "web-process-terminated",
                   G_CALLBACK(on_view_web_process_terminated_cb), nullptr);
  // Under automation WebKit's own context menu stays available, along with the developer extras
  // enabled above.
  if (!options.automation) {
    g_signal_connect(web_view_, "context-menu", G_CALLBACK(on_view_context_menu_cb), nullptr);
  }
  g_signal_connect(web_view_, "button-press-event", G_CALLBACK(on_view_button_event_cb), this);
  g_signal_connect(web_view_, "button-release-event", G_CALLBACK(on_view_button_event_cb), this);
  // Before the view's own handlers: at the edges the pointer belongs to the window.
  g_signal_connect(web_view_, "motion-notify-event", G_CALLBACK(on_view_motion_event_cb), this);
  g_signal_connect(web_view_, "key-press-event", G_CALLBACK(on_view_key_event_cb), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  gtk_widget_show(GTK_WIDGET(web_view_));

  // Attaching needs the finished view, and comes before load_page() can be called, so the
  // transport is in place when the page starts.
  transport_.attach(content_manager_, web_view_);

  // A placement that fits on no monitor is dropped as a whole, with its maximized and fullscreen
  // flags.
  if (options.placement && fits_on_a_monitor(gdk_screen_get_display(screen), *options.placement)) {
    apply_placement(*options.placement);
  } else {
    // Until the window has been shown, the centred default is what it would get.
    GdkRectangle area{0, 0, kWidth, kHeight};
    GdkDisplay* display = gdk_screen_get_display(screen);
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (m == nullptr && gdk_display_get_n_monitors(display) > 0) {
      m = gdk_display_get_monitor(display, 0);
    }
    if (m != nullptr)
      gdk_monitor_get_geometry(m, &area);
    // On a 1920 by 1080 monitor at the origin this gives x = (1920 - 440) / 2 = 740 and y = (1080
    // - 620) / 2 = 230. With no monitor the area keeps the window's own size, and both come out as
    // 0.
    placement_ = {area.x + (area.width - kWidth) / 2, area.y + (area.height - kHeight) / 2, kWidth,
                  kHeight};
  }
}

// The normal size and position are requested before maximizing or going fullscreen, so that
// leaving those states has a normal geometry to return to.
void MainWindow::apply_placement(const WindowPlacement& p) {
  placement_ = p;
  // The constructor asked for centring, which would compete with the explicit move below.
  gtk_window_set_position(window_, GTK_WIN_POS_NONE);
  // A saved 300 by 200 is raised to 320 by 240. placement_ keeps the values as given until
  // record_configure() reads the real ones.
  gtk_window_set_default_size(window_, std::max(p.width, kMinWidth),
                              std::max(p.height, kMinHeight));
  gtk_window_move(window_, p.x, p.y);
  gtk_window_set_decorated(window_, p.decorated);
  if (p.maximized)
    gtk_window_maximize(window_);
  if (p.fullscreen)
    gtk_window_fullscreen(window_);
}

void MainWindow::load_page() {
  webkit_web_view_load_uri(web_view_, kPageEntry);
}

void MainWindow::show() {
  // Also cancels a minimize request made before the window was first mapped, as show_minimized()
  // makes one.
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

void MainWindow::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
}

void MainWindow::close() {
  if (close_minimizes_) {
    gtk_window_iconify(window_);
  } else {
    hide();
  }
}

void MainWindow::show_minimized() {
  // GTK remembers the request for a window not yet mapped, so iconifying first avoids a flash of
  // the full window.
  gtk_window_iconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
}

// This is GTK's visible flag, which stays true for a minimized window; minimized() answers the
// other half.
bool MainWindow::visible() const {
  return gtk_widget_get_visible(GTK_WIDGET(window_));
}

bool MainWindow::minimized() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // There is no GDK window until the widget is realized, and that counts as not minimized.
  return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

bool MainWindow::composited() const {
  return gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window_)));
}

// Takes root coordinates and writes *edge only when it returns true. A maximized or fullscreen
// window has no resizable edges.
bool MainWindow::edge_at(double x_root, double y_root, int* edge) const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk == nullptr || maximized_or_full_)
    return false;
  int ox = 0, oy = 0;
  // Subtracting the window's origin turns screen coordinates into window coordinates, whichever
  // child window received the event.
  gdk_window_get_origin(gdk, &ox, &oy);
  double x = x_root - ox, y = y_root - oy;
  int w = gtk_widget_get_allocated_width(GTK_WIDGET(window_));
  int h = gtk_widget_get_allocated_height(GTK_WIDGET(window_));
  // Column and row are 0, 1 or 2 for the near border, the middle and the far border. In a window
  // 440 by 620, the point (435, 3) has 435 >= 434, so column 2, and 3 < 6, so row 0: the
  // north-east corner.
  int col = x < kResizeBorder ? 0 : x >= w - kResizeBorder ? 2 : 1;
  int row = y < kResizeBorder ? 0 : y >= h - kResizeBorder ? 2 : 1;
  // The centre entry only fills the table: row 1 with column 1 returns before the lookup.
  static constexpr GdkWindowEdge kEdges[3][3] = {
      {GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH, GDK_WINDOW_EDGE_NORTH_EAST},
      {GDK_WINDOW_EDGE_WEST, GDK_WINDOW_EDGE_WEST, GDK_WINDOW_EDGE_EAST},
      {GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH, GDK_WINDOW_EDGE_SOUTH_EAST}};
  if (row == 1 && col == 1)
    return false;
  *edge = kEdges[row][col];
  return true;
}

bool MainWindow::on_motion(GdkEventMotion* event) {
  GdkWindow* view = gtk_widget_get_window(GTK_WIDGET(web_view_));
  int edge = 0;
  // While a button pressed in the page is down, the page keeps receiving motion even across the
  // border, so a selection or drag is not cut off.
  if (last_press_ == nullptr && edge_at(event->x_root, event->y_root, &edge)) {
    g_autoptr(GdkCursor) cursor =
        gdk_cursor_new_from_name(gtk_widget_get_display(GTK_WIDGET(web_view_)),
                                 edge_cursor_name(static_cast<GdkWindowEdge>(edge)));
    gdk_window_set_cursor(view, cursor);
    edge_cursor_ = true;
    // Swallowing the event keeps the page from replacing the resize cursor.
    return true;
  }
  // The flag limits the reset to the first move off the border; resetting on each move would keep
  // overwriting the page's cursor.
  if (edge_cursor_) {
    // Back to the arrow; the page sets its own again as the pointer moves on.
    gdk_window_set_cursor(view, nullptr);
    edge_cursor_ = false;
  }
  return false;
}

bool MainWindow::on_button_event(GdkEvent* event) {
  // Recorded before the edge test, so last_input() also covers presses that start a resize.
  record_input(event);
  GdkEventType type = gdk_event_get_event_type(event);
  guint button = 0;
  gdk_event_get_button(event, &button);
  double x = 0, y = 0;
  gdk_event_get_root_coords(event, &x, &y);
  int edge = 0;
  if (type == GDK_BUTTON_PRESS && button == GDK_BUTTON_PRIMARY && edge_at(x, y, &edge)) {
    // The window manager takes over the pointer here, and the release may never arrive. Returning
    // before last_press_ is stored avoids a press that seems held forever, which would also block
    // the edge cursors in on_motion().
    gtk_window_begin_resize_drag(window_, static_cast<GdkWindowEdge>(edge),
                                 static_cast<gint>(button), static_cast<gint>(x),
                                 static_cast<gint>(y), gdk_event_get_time(event));
    return true;
  }
  // GDK reports a double click as an additional event of another type, which matches neither
  // branch and leaves last_press_ alone.
  if (type == GDK_BUTTON_PRESS) {
    g_clear_pointer(&last_press_, gdk_event_free);
    // GTK owns the event only for the length of the signal, hence the copy. A pointer from
    // last_press() is valid until the next press or release handled here.
    last_press_ = gdk_event_copy(event);
  } else if (type == GDK_BUTTON_RELEASE) {
    g_clear_pointer(&last_press_, gdk_event_free);
  }
  return false;  // the page gets every other click as usual
}

void MainWindow::record_input(GdkEvent* event) {
  // g_clear_pointer() accepts the initial null. Each new event frees the previous copy, so callers
  // must not keep what last_input() returned.
  g_clear_pointer(&last_input_, gdk_event_free);
  last_input_ = gdk_event_copy(event);
}

void MainWindow::record_configure() {
  // The geometry of a maximized, fullscreen or hidden window is not the one to restore, so the
  // last normal values are kept.
  if (maximized_or_full_ || !gtk_widget_get_visible(GTK_WIDGET(window_)))
    return;
  gtk_window_get_size(window_, &placement_.width, &placement_.height);
  // GTK defines this position as the one to pass to gtk_window_move(), which is how
  // apply_placement() uses it.
  gtk_window_get_position(window_, &placement_.x, &placement_.y);
  placement_.decorated = gtk_window_get_decorated(window_);
}

// new_state is the complete set of flags, not the change, so a cleared bit correctly ends a state.
// Being minimized is not stored in the placement.
void MainWindow::record_state(unsigned new_state) {
  placement_.maximized = (new_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  placement_.fullscreen = (new_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  maximized_or_full_ = placement_.maximized || placement_.fullscreen;
  note_shown();
}

void MainWindow::note_shown() {
  // Without a window manager a minimize request changes nothing, and the window stays on screen.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // visible() alone is not enough, since it stays true while minimized. Repeated reports of the
  // same value are normal: a mere focus change also produces a state event.
  constexpr unsigned kOffScreen = GDK_WINDOW_STATE_WITHDRAWN | GDK_WINDOW_STATE_ICONIFIED;
  transport_.set_window_shown(visible() && gdk != nullptr &&
                              (gdk_window_get_state(gdk) & kOffScreen) == 0);
}

}  // namespace ostrel::desktop
