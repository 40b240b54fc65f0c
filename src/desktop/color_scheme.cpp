#define G_LOG_DOMAIN "ostrel-scheme"

#include "desktop/color_scheme.h"

#include <gtk/gtk.h>

namespace ostrel::desktop {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The number inside a portal value: ReadOne answers v, the older Read answers v inside v.
int scheme_of(GVariant* value) {
  g_autoptr(GVariant) inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  return g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)
             ? static_cast<int>(g_variant_get_uint32(inner))
             : -1;
}

void on_read_cb(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return;
  auto* self = static_cast<ColorScheme*>(data);
  if (reply == nullptr) {
    // Portals before version 2 have only Read.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) && !self->read_legacy())
      return;
    g_debug("no color scheme from the settings portal: %s", error->message);
    return;
  }
  g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
  self->set_portal_value(scheme_of(value));
}

void read_portal(GDBusConnection* bus, const char* method, GCancellable* cancel, gpointer self) {
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettings, method,
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, cancel, on_read_cb, self);
}

void on_setting_changed_cb(GDBusConnection* /*bus*/, const char* /*sender*/, const char* /*path*/,
                           const char* /*iface*/, const char* /*signal*/, GVariant* params,
                           gpointer data) {
  const char* ns = nullptr;
  const char* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  if (g_strcmp0(ns, kNamespace) == 0 && g_strcmp0(key, kKey) == 0)
    static_cast<ColorScheme*>(data)->set_portal_value(scheme_of(value));
}

void on_gtk_theme_name_cb(GObject* /*settings*/, GParamSpec* /*pspec*/, gpointer data) {
  static_cast<ColorScheme*>(data)->on_gtk_theme_changed();
}

std::string gtk_theme_name() {
  // GTK_THEME (as "Adwaita:dark") overrides the setting for the whole process.
  if (const char* forced = g_getenv("GTK_THEME"); forced != nullptr && forced[0] != '\0')
    return forced;
  g_autofree char* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
  return name != nullptr ? name : "";
}

}  // namespace

bool gtk_theme_name_is_dark(const std::string& name) {
  g_autofree char* lower = g_ascii_strdown(name.c_str(), -1);
  return g_str_has_suffix(lower, "-dark") || g_str_has_suffix(lower, ":dark");
}

ColorScheme::ColorScheme(std::function<void()> on_change) : on_change_(std::move(on_change)) {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  gtk_prefer_dark_ = prefer_dark;
  gtk_theme_dark_ = gtk_theme_name_is_dark(gtk_theme_name());
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_gtk_theme_name_cb), this);
  dark_ = gtk_prefer_dark_ || gtk_theme_dark_;

  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_ == nullptr)
    return;
  cancel_ = g_cancellable_new();
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, kPortalName, kSettings, "SettingChanged", kPortalPath, kNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed_cb, this, nullptr);
  read_portal(bus_, "ReadOne", cancel_, this);
}

ColorScheme::~ColorScheme() {
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
  if (cancel_ != nullptr) {
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
  }
  if (subscription_ != 0)
    g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  g_clear_object(&bus_);
}

bool ColorScheme::dark() const {
  return dark_;
}

bool ColorScheme::read_legacy() {
  if (legacy_read_)
    return true;
  legacy_read_ = true;
  read_portal(bus_, "Read", cancel_, this);
  return false;
}

void ColorScheme::set_portal_value(int value) {
  portal_value_ = value;
  update();
}

void ColorScheme::on_gtk_theme_changed() {
  gtk_theme_dark_ = gtk_theme_name_is_dark(gtk_theme_name());
  update();
}

void ColorScheme::update() {
  bool dark = portal_value_ == 1   ? true
              : portal_value_ == 2 ? false
                                   : gtk_prefer_dark_ || gtk_theme_dark_;
  if (dark == dark_)
    return;
  dark_ = dark;
  on_change_();
}

}  // namespace ostrel::desktop
