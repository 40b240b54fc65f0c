#include "posixproc/systemd_scope.h"

#include <gio/gio.h>
#include <unistd.h>

#include <memory>

#include "posixproc/cgroup.h"

namespace ostrel::posixproc {

namespace {

constexpr const char* kService = "org.freedesktop.systemd1";
constexpr const char* kPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";

struct JobWait {
  std::string job;  // object path of the job to wait for
  bool done = false;
  std::string result;
};

void on_job_removed(GDBusConnection*, const char*, const char*, const char*, const char*,
                    GVariant* parameters, gpointer user_data) {
  auto* wait = static_cast<JobWait*>(user_data);
  guint32 id = 0;
  const char* job = nullptr;
  const char* unit = nullptr;
  const char* result = nullptr;
  g_variant_get(parameters, "(u&o&s&s)", &id, &job, &unit, &result);
  if (wait->job == job) {
    wait->done = true;
    wait->result = result;
  }
}

gboolean on_timeout(gpointer user_data) {
  *static_cast<bool*>(user_data) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

std::optional<std::string> move_into_delegated_scope(const std::string& unit_prefix,
                                                     int timeout_ms) {
  // A context of our own, so that nothing else's main loop sees these callbacks.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  std::unique_ptr<GMainContext, void (*)(GMainContext*)> pop_context(context, [](GMainContext* c) {
    g_main_context_pop_thread_default(c);
    g_main_context_unref(c);
  });

  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::unique_ptr<GDBusConnection, void (*)(GDBusConnection*)> own_bus(
      bus, [](GDBusConnection* b) { g_object_unref(b); });

  // The manager sends job signals only once some client has subscribed.
  if (GVariant* subscribed = g_dbus_connection_call_sync(
          bus, kService, kPath, kManager, "Subscribe", nullptr, nullptr,
          G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, nullptr))
    g_variant_unref(subscribed);

  // Subscribed before the call, so the job's end cannot be missed.
  JobWait wait;
  guint subscription =
      g_dbus_connection_signal_subscribe(bus, kService, kManager, "JobRemoved", kPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_job_removed, &wait, nullptr);

  std::string unit = unit_prefix + "-" + std::to_string(::getpid()) + ".scope";
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a(sv)"));
  guint32 pid = static_cast<guint32>(::getpid());
  g_variant_builder_add(&properties, "(sv)", "PIDs",
                        g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, &pid, 1, sizeof pid));
  g_variant_builder_add(&properties, "(sv)", "Delegate", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&properties, "(sv)", "Description",
                        g_variant_new_string("ostrel and the commands it runs"));
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kService, kPath, kManager, "StartTransientUnit",
      g_variant_new("(ssa(sv)a(sa(sv)))", unit.c_str(), "fail", &properties, nullptr),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    return std::nullopt;
  }
  const char* job = nullptr;
  g_variant_get(reply, "(&o)", &job);
  wait.job = job;
  g_variant_unref(reply);

  bool timed_out = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(timeout_ms));
  g_source_set_callback(timer, on_timeout, &timed_out, nullptr);
  g_source_attach(timer, context);
  while (!wait.done && !timed_out)
    g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  if (!wait.done || wait.result != "done")
    return std::nullopt;

  std::optional<std::string> dir = writable_cgroup_parent();
  if (!dir || !dir->ends_with("/" + unit))
    return std::nullopt;
  return dir;
}

}  // namespace ostrel::posixproc
