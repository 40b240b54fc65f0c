// Turns two sources, logind's sleep signal and GLib's network monitor, into calls of one callback.
// The network handler is connected in the constructor; the sleep subscription follows once the
// system bus has answered. Both are given the address of on_event_, so the object must stay in
// place while it is watching.
#define G_LOG_DOMAIN "ostrel"

#include "desktop/resume_watch.h"

#include <gio/gio.h>

namespace ostrel::desktop {
namespace {

void on_prepare_for_sleep_cb(GDBusConnection* /*bus*/, const gchar* /*sender*/,
                             const gchar* /*path*/, const gchar* /*interface*/,
                             const gchar* /*signal*/, GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
    return;
  gboolean going_to_sleep = TRUE;
  g_variant_get(parameters, "(b)", &going_to_sleep);
  if (!going_to_sleep)
    (*static_cast<ResumeWatch::Callback*>(data))(runner::ResumeReason::sleep);
}

void on_network_changed_cb(GNetworkMonitor* /*monitor*/, gboolean available, gpointer data) {
  // The signal also comes when the network changes while staying available, so the callback can
  // run several times in a row.
  if (available)
    (*static_cast<ResumeWatch::Callback*>(data))(runner::ResumeReason::network);
}

}  // namespace

ResumeWatch::ResumeWatch(Callback on_event) : on_event_(std::move(on_event)) {
  network_ = G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()));
  network_handler_ =
      g_signal_connect(network_, "network-changed", G_CALLBACK(on_network_changed_cb), &on_event_);
  cancellable_ = g_cancellable_new();
  g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_, &ResumeWatch::on_system_bus, this);
}

void ResumeWatch::on_system_bus(GObject* /*source*/, GAsyncResult* result, void* data) {
  g_autoptr(GError) error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
      g_message("no system bus, so no restarts after sleep: %s", error->message);
    return;
  }
  // Used only after success: a cancelled request still calls back, possibly after the object is
  // gone.
  auto* self = static_cast<ResumeWatch*>(data);
  self->system_bus_ = bus;
  // Only logind itself may say that the machine woke up.
  self->sleep_subscription_ = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
      "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep_cb,
      &self->on_event_, nullptr);
}

ResumeWatch::~ResumeWatch() {
  // Makes a bus request still under way finish with the cancelled error, so on_system_bus returns
  // without using this object.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (system_bus_ != nullptr) {
    g_dbus_connection_signal_unsubscribe(system_bus_, sleep_subscription_);
    g_object_unref(system_bus_);
  }
  // The monitor is shared by the whole process and lives on, so a handler left behind would call a
  // destroyed callback.
  g_signal_handler_disconnect(network_, network_handler_);
  g_object_unref(network_);
}

}  // namespace ostrel::desktop
