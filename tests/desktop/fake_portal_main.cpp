// desktop_fake_portal: the desktop's settings portal as far as the app reads it, on the session
// bus, for tests. It owns org.freedesktop.portal.Desktop and answers ReadOne and Read for
// org.freedesktop.appearance color-scheme; each line on standard input ("dark", "light" or
// "none") changes the value and sends SettingChanged. It prints "ready" once it owns the name.
//   desktop_fake_portal [dark|light|none]
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// GDBus checks incoming calls against this description and rejects wrong argument types itself,
// which is why method_cb can unpack two strings without testing for them.
constexpr const char* kXml = R"xml(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

// The value reported now, in the numbers parse_scheme assigns. The callbacks run on the main
// loop's thread, so it needs no lock.
guint32 scheme = 0;
GDBusConnection* bus = nullptr;

// Writes to out only for a known word, so an unrecognised line leaves the current scheme as it
// was.
bool parse_scheme(const std::string& word, guint32* out) {
  if (word == "none")
    *out = 0;
  else if (word == "dark")
    *out = 1;
  else if (word == "light")
    *out = 2;
  else
    return false;
  return true;
}

void method_cb(GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  const char* ns = nullptr;
  const char* key = nullptr;
  // The & in the format borrows the strings from params, so they must not be freed or used after
  // it is gone.
  g_variant_get(params, "(&s&s)", &ns, &key);
  if (g_strcmp0(ns, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
    // This completes the invocation; falling through would answer the same call twice.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  // For dark, ReadOne answers (<uint32 1>) and Read answers (<<uint32 1>>). The new variants are
  // floating and each wrapper takes over the one inside, so nothing is unreferenced here.
  GVariant* value = g_variant_new_uint32(scheme);
  // Read, the older method, wraps the value once more.
  if (g_strcmp0(method, "Read") == 0)
    value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

GVariant* property_cb(GDBusConnection*, const char*, const char*, const char*, const char*,
                      GError**, gpointer) {
  // The interface declares a single property, version, so the name need not be looked at.
  return g_variant_new_uint32(2);
}

gboolean on_stdin_cb(GIOChannel* channel, GIOCondition, gpointer loop) {
  g_autofree char* line = nullptr;
  // End of input or a read error ends the main loop, so a test can stop the program by closing its
  // standard input.
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  // The line still carries its newline, which would keep "dark" from matching. The scheme is
  // stored before the signal goes out, so a client that reads back on the signal gets the new
  // value.
  if (parse_scheme(g_strstrip(line), &scheme)) {
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance",
                                                "color-scheme", g_variant_new_uint32(scheme)),
                                  nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  // The parse both validates the argument and sets the starting value.
  if (argc > 2 || (argc == 2 && !parse_scheme(argv[1], &scheme))) {
    std::fprintf(stderr, "usage: desktop_fake_portal [dark|light|none]\n");
    return 2;
  }
  g_autoptr(GError) error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "desktop_fake_portal: %s\n", error->message);
    return 1;
  }
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {method_cb, property_cb, nullptr, {}};
  // The object is registered before the name is requested, so a client that sees the name appear
  // finds the settings already answering.
  g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                    &vtable, nullptr, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The second callback also runs when the name cannot be had at the start; the loop then ends
  // without "ready" being printed.
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer) {
        std::puts("ready");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const char*, gpointer l) {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
      },
      loop, nullptr);
  GIOChannel* in = g_io_channel_unix_new(0);
  // G_IO_HUP wakes the callback when the writer closes the pipe with nothing left to read.
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin_cb, loop);
  g_main_loop_run(loop);
  g_io_channel_unref(in);
  g_main_loop_unref(loop);
  g_object_unref(bus);
  return 0;
}
