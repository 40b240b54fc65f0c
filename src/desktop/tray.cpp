// Puts an icon in the desktop's tray by one of two routes: a D-Bus item announced to a watcher, or
// a GtkStatusIcon on X11 while no watcher is there. create() exports the item and its menu, claims
// a bus name and watches for the watcher; the callbacks that follow set flags in Tray and move it
// on. Registration needs the name, the watcher and a menu that answers on the bus. Clicks from
// both routes end in activate() or choose(), and both menus are built from the same items_. Each
// change that may affect visibility goes through report_host(), which decides whether the owner
// hears of it.
#define G_LOG_DOMAIN "ostrel-tray"

#include "desktop/tray.h"

#include <gtk/gtk.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "desktop/app_icon.h"
#include "desktop/identity.h"

namespace ostrel::desktop {

namespace {

// Serves as both the bus name to call and the interface name of the registration call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// A watcher answers at once; an X11 tray takes a few round trips to embed the stand-in.
constexpr unsigned kHostSettleMs = 1500;
constexpr unsigned kMenuRetryMs = 20;
constexpr int kMenuLooks = 250;  // five seconds; then the icon registers without waiting more

// GDBus answers introspection from this text and turns away calls that do not match it before
// on_item_method_call_cb runs. A property added here needs a value of the same type from
// Tray::get_property().
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// dbusmenu labels treat "_" as a mnemonic mark; names are shown as written.
std::string menu_label(const std::string& text) {
  // Doubling the mark makes it literal: "my_app" is sent as "my__app" and shown as "my_app". Going
  // byte by byte is fine for UTF-8, where "_" cannot be part of a longer character.
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_')
      out += '_';
  }
  return out;
}

// The element type is given because an array without children has nothing to infer it from. The
// result is a floating reference that the caller's variant or reply takes over.
GVariant* empty_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// Offers several sizes so that the host can pick the one nearest its panel. A size that yields no
// pixels is left out; if none does, the result is still a valid empty array, as the builder knows
// its type.
GVariant* icon_pixmaps() {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (int size : {16, 22, 24, 32, 48, 64}) {
    std::vector<uint8_t> argb = app_icon_argb(size);
    if (argb.empty())
      continue;
    // The bytes are copied, so argb may go at the end of the pass. "@ay" below takes this
    // ready-made variant instead of building one from arguments.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", size, size, bytes);
  }
  return g_variant_builder_end(&builder);
}

// A null value means an empty reply, which fits because no method in kItemXml has an output
// argument. A method added with one would need a real tuple here.
void on_item_method_call_cb(GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/,
                            const char* /*interface*/, const char* method, GVariant* /*params*/,
                            GDBusMethodInvocation* invocation, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  // Answer first: the click may open dialogs or quit, and the host should not wait for that.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (g_strcmp0(method, "Activate") == 0)
    tray->activate();
  // ContextMenu: hosts show the exported menu themselves. SecondaryActivate (middle click) and
  // Scroll do nothing.
}

// The error stays unset because get_property() has a value for any name it is given.
GVariant* on_item_get_property_cb(GDBusConnection* /*bus*/, const char* /*sender*/,
                                  const char* /*path*/, const char* /*interface*/, const char* name,
                                  GError** /*error*/, gpointer data) {
  return static_cast<Tray*>(data)->get_property(name);
}

// There is no setter because kItemXml declares its properties as read-only.
const GDBusInterfaceVTable kItemVTable = {
    on_item_method_call_cb, on_item_get_property_cb, nullptr, {}};

// Holds its own copy of the id: the menu item it came from may be freed by a rebuild before the
// choice runs.
struct Choice {
  Tray* tray;
  std::string id;
};

// The choice runs from the main loop, not inside the menu's own signal: it may rebuild the menu.
void choose_later(Tray* tray, GObject* item) {
  // Set by export_menu() and popup_fallback_menu() on the items that can be chosen; separators
  // carry none and end here.
  const char* id = static_cast<const char*>(g_object_get_data(item, "ostrel-id"));
  if (id == nullptr)
    return;
  // Default priority puts the choice in line with ordinary events instead of behind them, as idle
  // priority would. The destroy notify frees the Choice once the source is removed, whether or not
  // it ran.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        auto* c = static_cast<Choice*>(d);
        c->tray->choose(c->id);
        return G_SOURCE_REMOVE;
      },
      new Choice{tray, id}, [](gpointer d) { delete static_cast<Choice*>(d); });
}

void on_menu_item_activated_cb(DbusmenuMenuitem* item, guint /*timestamp*/, gpointer data) {
  choose_later(static_cast<Tray*>(data), G_OBJECT(item));
}

void on_gtk_item_activate_cb(GtkMenuItem* item, gpointer data) {
  choose_later(static_cast<Tray*>(data), G_OBJECT(item));
}

void on_watcher_appeared_cb(GDBusConnection*, const char*, const char*, gpointer data) {
  static_cast<Tray*>(data)->on_watcher_appeared();
}

void on_watcher_vanished_cb(GDBusConnection*, const char*, gpointer data) {
  static_cast<Tray*>(data)->on_watcher_vanished();
}

void on_name_acquired_cb(GDBusConnection*, const char*, gpointer data) {
  static_cast<Tray*>(data)->on_name_acquired();
}

// A refusal is only logged; the next attempt comes when a watcher appears again. The call passes
// no Tray pointer, so a reply that arrives after the tray is destroyed touches nothing of it.
void on_registered_cb(GObject* source, GAsyncResult* result, gpointer /*data*/) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (error != nullptr)
    g_warning("the tray watcher refused the icon: %s", error->message);
}

// The cancelled case must be tested before data is used, since the destructor cancels the call and
// the reply is delivered later. Success leaves error null, which matches nothing, so missing is
// false. A timeout also counts as not missing, while UnknownMethod leads to another look.
void on_menu_checked_cb(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return;  // the tray is gone
  // Only a menu that is not there yet is looked for again; any other answer lets the icon register.
  bool missing = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                 g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
  static_cast<Tray*>(data)->on_menu_checked(!missing);
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void on_status_icon_activate_cb(GtkStatusIcon* /*icon*/, gpointer data) {
  static_cast<Tray*>(data)->activate();
}

// The button and time are not needed, as the menu opens at the pointer.
void on_status_icon_popup_cb(GtkStatusIcon* /*icon*/, guint /*button*/, guint /*time*/,
                             gpointer data) {
  static_cast<Tray*>(data)->popup_fallback_menu();
}

// A tray embeds the icon some time after it is made visible, so the change has to be picked up
// from this notification.
void on_status_icon_embedded_cb(GObject* /*icon*/, GParamSpec* /*pspec*/, gpointer data) {
  static_cast<Tray*>(data)->report_host();
}
G_GNUC_END_IGNORE_DEPRECATIONS

bool on_x11() {
#ifdef GDK_WINDOWING_X11
  // Checked at run time too: a GTK built with X11 support may be running on Wayland.
  return GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
  return false;
#endif
}

}  // namespace

Tray::Tray(Handlers handlers) : handlers_(std::move(handlers)), cancellable_(g_cancellable_new()) {}

// An id of 0 means the source or registration does not exist, so this also works if create() was
// not called or returned early. bus_ is released last because unregistering the object still uses
// it.
Tray::~Tray() {
  if (settle_id_ != 0)
    g_source_remove(settle_id_);
  if (menu_retry_id_ != 0)
    g_source_remove(menu_retry_id_);
  // The callback of a cancelled call still runs, later, from the main loop; it sees the cancelled
  // error and leaves without using the tray.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (watch_id_ != 0)
    g_bus_unwatch_name(watch_id_);
  if (owner_id_ != 0)
    g_bus_unown_name(owner_id_);
  if (object_id_ != 0)
    g_dbus_connection_unregister_object(bus_, object_id_);
  g_clear_object(&menu_server_);
  g_clear_object(&status_icon_);
  if (fallback_menu_ != nullptr)
    gtk_widget_destroy(fallback_menu_);
  g_clear_object(&bus_);
}

// Call it once per Tray: it overwrites the ids and pointers that the destructor releases.
void Tray::create(std::vector<TrayItem> menu, std::string tooltip) {
  items_ = std::move(menu);
  tooltip_ = std::move(tooltip);
  // Started before the early returns below, so that the first host report is made even when there
  // is no bus.
  settle_id_ = g_timeout_add(
      kHostSettleMs,
      [](gpointer data) -> gboolean {
        static_cast<Tray*>(data)->on_host_settled();
        return G_SOURCE_REMOVE;
      },
      this);

  g_autoptr(GError) error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus_ == nullptr) {
    g_message("no session bus (%s): the tray can only use the X11 fallback", error->message);
    show_fallback(true);
    return;
  }
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  // The object goes on the bus before the name is claimed and the watcher is told, because a host
  // may read its properties as soon as it learns of the item.
  object_id_ = g_dbus_connection_register_object(bus_, kTrayItemPath, node->interfaces[0],
                                                 &kItemVTable, this, nullptr, &error);
  if (object_id_ == 0) {
    g_warning("the tray icon cannot be exported: %s", error->message);
    show_fallback(true);
    return;
  }
  menu_server_ = dbusmenu_server_new(kTrayMenuPath);
  export_menu();

  // The process id keeps two running instances apart: process 4242 gets
  // "org.kde.StatusNotifierItem-4242-1". The string is kept because on_menu_checked() sends it to
  // the watcher.
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  owner_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                           on_name_acquired_cb, nullptr, this, nullptr);
  // GDBus calls one of the two handlers soon after this even if nothing changes, so a missing
  // watcher is reported as vanished. That first answer is what sets watcher_known_ and brings up
  // the X11 icon.
  watch_id_ =
      g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared_cb, on_watcher_vanished_cb, this, nullptr);
}

// The fallback menu needs no work here: it is built from items_ each time it opens, so a menu
// already open keeps its old entries.
void Tray::update(std::vector<TrayItem> menu, std::string tooltip) {
  items_ = std::move(menu);
  // Compared before the next line overwrites the old text.
  bool tooltip_changed = tooltip != tooltip_;
  tooltip_ = std::move(tooltip);
  if (menu_server_ != nullptr)
    export_menu();
  // The signal carries no text; it tells hosts to read ToolTip again, which get_property() answers
  // from tooltip_. A nonzero object_id_ also means that bus_ is set.
  if (tooltip_changed && object_id_ != 0) {
    g_dbus_connection_emit_signal(bus_, nullptr, kTrayItemPath, "org.kde.StatusNotifierItem",
                                  "NewToolTip", nullptr, nullptr);
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (status_icon_ != nullptr)
    gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// A known key gives its old number and a new key the next free one; numbers are not reused, as
// entries stay in menu_ids_. With one command "a" the menu gets cmd:a=1, separator:0=2, show=3,
// stop-all=4, separator:1=5, quit=6. Adding command "b" gives cmd:b=7 and moves none of the
// others.
int Tray::stable_id(const std::string& key) {
  auto [it, added] = menu_ids_.try_emplace(key, next_menu_id_);
  if (added)
    ++next_menu_id_;
  return it->second;
}

void Tray::export_menu() {
  DbusmenuMenuitem* root = dbusmenu_menuitem_new_with_id(0);
  // Separators have an empty id, so they are keyed by their order; otherwise two of them would
  // share one number in the same menu.
  int separators = 0;
  for (const TrayItem& item : items_) {
    // The same item keeps its number across rebuilds, so a click on a menu that a host read
    // before the latest rebuild still reaches the item it meant.
    std::string key = item.kind == TrayItem::Kind::separator
                          ? "separator:" + std::to_string(separators++)
                          : item.id;
    DbusmenuMenuitem* mi = dbusmenu_menuitem_new_with_id(stable_id(key));
    if (item.kind == TrayItem::Kind::separator) {
      dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_TYPE,
                                     DBUSMENU_CLIENT_TYPES_SEPARATOR);
    } else {
      dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_LABEL,
                                     menu_label(item.label).c_str());
      dbusmenu_menuitem_property_set_bool(mi, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
      if (item.kind == TrayItem::Kind::check) {
        dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                       DBUSMENU_MENUITEM_TOGGLE_CHECK);
        // The tick shows what items_ says; a click does not flip it here.
        dbusmenu_menuitem_property_set_int(mi, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           item.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                        : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
      }
      // The item owns this copy of the id and frees it with itself, so the string outlives the
      // items_ that a later update() replaces.
      g_object_set_data_full(G_OBJECT(mi), "ostrel-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(mi, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(on_menu_item_activated_cb), this);
    }
    dbusmenu_menuitem_child_append(root, mi);
    // The parent holds its own reference, so ours is dropped; the same goes for root and the
    // server below.
    g_object_unref(mi);
  }
  // Replaces the whole previous tree, and the server tells hosts that the layout changed.
  dbusmenu_server_set_root(menu_server_, root);
  g_object_unref(root);
}

// Each value must have the type that kItemXml declares for the name. The view makes == compare the
// characters, not the pointers.
GVariant* Tray::get_property(const char* name) {
  std::string_view n = name;
  if (n == "Category")
    return g_variant_new_string("ApplicationStatus");
  if (n == "Id")
    return g_variant_new_string(kProductName);
  if (n == "Title")
    return g_variant_new_string(kProductName);
  if (n == "Status")
    return g_variant_new_string("Active");
  if (n == "WindowId")
    return g_variant_new_int32(0);
  if (n == "IconPixmap")
    return icon_pixmaps();
  if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap")
    return empty_pixmaps();
  if (n == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), tooltip_.c_str(), "");
  }
  // False tells hosts that a primary click is an Activate call rather than a request to open the
  // menu.
  if (n == "ItemIsMenu")
    return g_variant_new_boolean(FALSE);
  if (n == "Menu")
    return g_variant_new_object_path(kTrayMenuPath);
  // Fits only properties of type "s"; one of another type needs its own case above.
  return g_variant_new_string("");  // the icon names, the theme path, the movie name
}

// The name and the watcher may come in either order. Each handler sets its flag and then tries to
// register, so whichever comes second gets through.
void Tray::on_name_acquired() {
  name_owned_ = true;
  register_with_watcher();
}

void Tray::on_watcher_appeared() {
  watcher_present_ = true;
  watcher_known_ = true;
  show_fallback(false);
  register_with_watcher();
  report_host();
}

// Also runs at the start when there is no watcher. The item, menu and name stay on the bus, so a
// returning watcher only has to be told of them again.
void Tray::on_watcher_vanished() {
  watcher_present_ = false;
  watcher_known_ = true;
  show_fallback(true);
  report_host();
}

// The status icon is kept after it is hidden, so its existence alone proves nothing; it has to be
// visible and embedded.
bool Tray::host_present() const {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  bool embedded = status_icon_ != nullptr && gtk_status_icon_get_visible(status_icon_) &&
                  gtk_status_icon_is_embedded(status_icon_);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return watcher_present_ || embedded;
}

// The timer ends by itself after this call, so its id is cleared to keep the destructor from
// removing a source that is gone.
void Tray::on_host_settled() {
  settle_id_ = 0;
  grace_over_ = true;
  report_host();
}

// When create() returned early, watch_id_ is 0 and no answer will come, so only the grace period
// counts.
void Tray::report_host() {
  // The first report waits for the grace period and for the bus's answer about the watcher,
  // which a busy machine may give later than that.
  if (!grace_over_ || (watch_id_ != 0 && !watcher_known_))
    return;
  // The first report goes out even when the answer is no. With a watcher found after 200 ms, the
  // owner hears true once, at 1500 ms.
  if (!host_settled_) {
    host_settled_ = true;
    reported_host_ = host_present();
    if (handlers_.on_host_changed)
      handlers_.on_host_changed(reported_host_);
    return;
  }
  if (host_present() == reported_host_)
    return;
  // The two values differ here, so the opposite of the old one is the new one. It is stored before
  // the handler runs, so a call back into report_host() compares with the new state.
  reported_host_ = !reported_host_;
  if (handlers_.on_host_changed)
    handlers_.on_host_changed(reported_host_);
}

// dbusmenu puts the menu on the bus only once its own lookup of the bus is done, and a host reads
// the menu as soon as the icon registers: the icon registers once its menu answers.
void Tray::register_with_watcher() {
  // A pending retry will come back here by itself; going on now would start a second chain of
  // looks.
  if (!name_owned_ || !watcher_present_ || menu_retry_id_ != 0)
    return;
  // The process asks itself over the bus, without blocking, so the main loop can go on to put the
  // menu there. Only whether the call is answered matters; the version is not read.
  g_dbus_connection_call(bus_, g_dbus_connection_get_unique_name(bus_), kTrayMenuPath,
                         "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, cancellable_, on_menu_checked_cb, this);
}

void Tray::on_menu_checked(bool on_the_bus) {
  // Only misses are counted. Misses 1 to 249 each plan another look 20 ms later, about 249 × 20 =
  // 4980 ms in total; the 250th falls through and registers anyway. The count is not reset for a
  // later watcher.
  if (!on_the_bus && ++menu_looks_ < kMenuLooks) {
    menu_retry_id_ = g_timeout_add(
        kMenuRetryMs,
        [](gpointer data) -> gboolean {
          auto* tray = static_cast<Tray*>(data);
          // Cleared before the call, which would otherwise take the retry as still pending and
          // return.
          tray->menu_retry_id_ = 0;
          tray->register_with_watcher();
          return G_SOURCE_REMOVE;
        },
        this);
    return;
  }
  if (!watcher_present_)
    return;  // gone meanwhile; it registers again when it comes back
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_registered_cb, nullptr);
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void Tray::show_fallback(bool show) {
  // Hidden, not destroyed, so its signal connections are still there if the watcher goes away
  // again.
  if (!show) {
    if (status_icon_ != nullptr)
      gtk_status_icon_set_visible(status_icon_, FALSE);
    return;
  }
  // Elsewhere status_icon_ stays null, and host_present() then depends on the watcher alone.
  if (!on_x11())
    return;
  if (status_icon_ == nullptr) {
    g_autoptr(GdkPixbuf) icon = app_icon_pixbuf(48);
    // Without a picture an empty icon is made, so the signals and the tooltip still have an object
    // to go on.
    status_icon_ = icon != nullptr ? gtk_status_icon_new_from_pixbuf(icon) : gtk_status_icon_new();
    gtk_status_icon_set_title(status_icon_, kProductName);
    gtk_status_icon_set_name(status_icon_, kAppId);
    g_signal_connect(status_icon_, "activate", G_CALLBACK(on_status_icon_activate_cb), this);
    g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(on_status_icon_popup_cb), this);
    g_signal_connect(status_icon_, "notify::embedded", G_CALLBACK(on_status_icon_embedded_cb),
                     this);
  }
  gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
  gtk_status_icon_set_visible(status_icon_, TRUE);
}
G_GNUC_END_IGNORE_DEPRECATIONS

void Tray::popup_fallback_menu() {
  // The old menu is kept until the next opening rather than freed on closing. Building a new one
  // also drops any tick that GTK flipped on a click.
  if (fallback_menu_ != nullptr)
    gtk_widget_destroy(fallback_menu_);
  fallback_menu_ = gtk_menu_new();
  for (const TrayItem& item : items_) {
    GtkWidget* mi = nullptr;
    if (item.kind == TrayItem::Kind::separator) {
      mi = gtk_separator_menu_item_new();
    } else if (item.kind == TrayItem::Kind::check) {
      // These labels are not parsed for mnemonics, so the name goes in without menu_label().
      mi = gtk_check_menu_item_new_with_label(item.label.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(mi), item.checked);
    } else {
      mi = gtk_menu_item_new_with_label(item.label.c_str());
    }
    gtk_widget_set_sensitive(mi, item.enabled);
    if (!item.id.empty()) {
      g_object_set_data_full(G_OBJECT(mi), "ostrel-id", g_strdup(item.id.c_str()), g_free);
      // Connected after the tick is set, so setting it does not count as a choice.
      g_signal_connect(mi, "activate", G_CALLBACK(on_gtk_item_activate_cb), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(fallback_menu_), mi);
  }
  gtk_widget_show_all(fallback_menu_);
  gtk_menu_popup_at_pointer(GTK_MENU(fallback_menu_), nullptr);
}

}  // namespace ostrel::desktop
