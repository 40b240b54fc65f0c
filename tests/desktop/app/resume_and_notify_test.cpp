// What the app does on its own when things change around it: restarts after the machine wakes
// (a fake logind on a private system bus) and desktop notifications of failures (a fake
// notification server on the session bus of headless.sh).
#include "app_harness.h"

namespace ostrel::desktop::testing {
namespace {

// A message bus of the test's own, to stand in for the system bus.
class PrivateBus {
 public:
  // Starts the daemon and blocks until it has printed its address line or closed its output. If
  // the pipe or the start fails, address_ stays empty, which the test checks before going on.
  PrivateBus() {
    int out[2];
    if (::pipe(out) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The daemon's standard output becomes the pipe's write end, and --print-address=1 below sends
    // the address there.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string fd = "--print-address=1";
    // With --nofork the daemon stays the direct child, so pid_ is the process the destructor has
    // to end and reap.
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                    const_cast<char*>("--nofork"), fd.data(), nullptr};
    // A failed spawn leaves pid_ unspecified, so it is set back to the value that means no daemon.
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char buf[512];
    ssize_t n = 0;
    // The address may arrive in pieces, so reading goes on until a newline. The parent's write end
    // is closed by now: if the daemon dies early, read returns 0 instead of blocking for ever.
    while (address_.find('\n') == std::string::npos && (n = ::read(out[0], buf, sizeof buf)) > 0)
      address_.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    // Cuts the newline and whatever follows it: "unix:path=/tmp/b\n" becomes "unix:path=/tmp/b".
    if (auto nl = address_.find('\n'); nl != std::string::npos)
      address_.resize(nl);
  }
  ~PrivateBus() {
    // The guard matters: kill with -1 would signal every process the user is allowed to signal.
    // The wait reaps the child, so no zombie is left.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would end and reap the same daemon twice.
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }

  // A new client connection to the bus.
  GDBusConnection* connect() const {
    g_autoptr(GError) error = nullptr;
    // Unlike g_bus_get_sync, this opens a fresh connection on each call, with its own unique name.
    // That lets one test play two different senders. The caller owns the reference.
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // Records a failure and still returns null, so callers assert on the result before using it.
    if (c == nullptr)
      ADD_FAILURE() << "cannot connect to the private bus: " << error->message;
    return c;
  }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// True announces the sleep, false the wake-up. The signal goes to every subscriber, and the flush
// sends it out before returning, so two calls in a row arrive in that order.
void emit_prepare_for_sleep(GDBusConnection* bus, bool going_to_sleep) {
  g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/login1",
                                "org.freedesktop.login1.Manager", "PrepareForSleep",
                                g_variant_new("(b)", going_to_sleep), nullptr);
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

// True once the bus has answered. The code inside the reply is not read, so use it for a name
// nobody else on that bus holds.
bool own_name(GDBusConnection* bus, const char* name) {
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name, 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  return reply != nullptr;
}

TEST(ResumeTest, AWakeUpFromLogindRestartsExactlyTheMarkedCommandsOnce) {
  PrivateBus system_bus;
  ASSERT_FALSE(system_bus.address().empty()) << "no dbus-daemon";
  TempUser user;
  // The commands differ in the last flag, set only for the tunnel: it marks the command to restart
  // after a wake-up. Their sleepers count their runs, so a restart shows as a second run.
  user.write_catalogue({{"t", "tunnel", user.counted_sleeper("tunnel"), true, "cmd", true},
                        {"p", "plain", user.counted_sleeper("plain"), true}});
  // Points the app's system bus at the private daemon, so the machine's real logind plays no part.
  AppProcess app(user, {"--hidden"}, {"DBUS_SYSTEM_BUS_ADDRESS=" + system_bus.address()});
  ASSERT_TRUE(wait_for([&] { return user.pid_of("tunnel") && user.pid_of("plain"); }));
  std::this_thread::sleep_for(1s);  // the app subscribes once its start-up is done

  // Anyone else on the bus saying so is not logind.
  g_autoptr(GDBusConnection) impostor = system_bus.connect();
  ASSERT_NE(impostor, nullptr);
  emit_prepare_for_sleep(impostor, false);
  // That nothing happens can only be shown by letting time pass, hence a fixed sleep and not
  // wait_for.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(user.runs_of("tunnel"), 1);

  g_autoptr(GDBusConnection) logind = system_bus.connect();
  ASSERT_NE(logind, nullptr);
  // The name must be owned before the signals go out, since it is what sets this sender apart from
  // the impostor.
  ASSERT_TRUE(own_name(logind, "org.freedesktop.login1"));
  emit_prepare_for_sleep(logind, true);
  emit_prepare_for_sleep(logind, false);
  // Two runs are the start and one restart. Waiting for "at least" lets the exact check below
  // report any extra run.
  ASSERT_TRUE(wait_for([&] { return user.runs_of("tunnel") >= 2; }, 10s));
  std::this_thread::sleep_for(3s);  // long enough for a second restart, were there one
  EXPECT_EQ(user.runs_of("tunnel"), 2);
  EXPECT_EQ(user.runs_of("plain"), 1);
  EXPECT_TRUE(app.running());
}

// org.freedesktop.Notifications, played by the test on the session bus.
class FakeNotifications {
 public:
  struct Shown {
    std::string summary, body;
    std::vector<std::string> actions;
  };

  FakeNotifications() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // The order of Notify's arguments fixes the indices read in method_cb: 3 is the summary, 4 the
    // body, 5 the actions.
    static const char kXml[] = R"xml(<node>
      <interface name="org.freedesktop.Notifications">
        <method name="Notify">
          <arg type="s" direction="in"/><arg type="u" direction="in"/>
          <arg type="s" direction="in"/><arg type="s" direction="in"/>
          <arg type="s" direction="in"/><arg type="as" direction="in"/>
          <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
          <arg type="u" direction="out"/>
        </method>
        <method name="CloseNotification"><arg type="u" direction="in"/></method>
        <method name="GetCapabilities"><arg type="as" direction="out"/></method>
        <method name="GetServerInformation">
          <arg type="s" direction="out"/><arg type="s" direction="out"/>
          <arg type="s" direction="out"/><arg type="s" direction="out"/>
        </method>
        <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
        <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
      </interface></node>)xml";
    node_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {method_cb, nullptr, nullptr, {}};
    // Calls are delivered through the main context current here, so none is answered until that
    // context is iterated.
    g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications", node_->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    // Claimed last, so a client that sees the name finds the object already in place.
    own_name(bus_, "org.freedesktop.Notifications");
  }
  ~FakeNotifications() {
    g_dbus_node_info_unref(node_);
    g_clear_object(&bus_);
  }
  FakeNotifications(const FakeNotifications&) = delete;
  FakeNotifications& operator=(const FakeNotifications&) = delete;

  const std::vector<Shown>& shown() const { return shown_; }

  // What a click on the notification's body sends.
  void click_last() {
    // The newest notification's id equals the number shown so far, as method_cb hands them out:
    // after three, the last is 3. At least one must have been shown.
    g_dbus_connection_emit_signal(
        bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "ActionInvoked", g_variant_new("(us)", static_cast<guint32>(shown_.size()), "default"),
        nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

 private:
  static void method_cb(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* params, GDBusMethodInvocation* inv, gpointer d) {
    auto* self = static_cast<FakeNotifications*>(d);
    if (g_strcmp0(method, "Notify") == 0) {
      const char *summary = nullptr, *body = nullptr;
      g_autoptr(GVariant) actions = g_variant_get_child_value(params, 5);
      // "&s" lends pointers into params without copying. Shown makes its own strings of them
      // before the call returns.
      g_variant_get_child(params, 3, "&s", &summary);
      g_variant_get_child(params, 4, "&s", &body);
      Shown shown{summary, body, {}};
      // Only the array is freed here. The strings belong to actions, which therefore has to live
      // until the loop is done.
      g_autofree const char** list = g_variant_get_strv(actions, nullptr);
      for (const char** a = list; a != nullptr && *a != nullptr; ++a)
        shown.actions.emplace_back(*a);
      // Stored before replying, so the size is already the new id: 1 for the first, 2 for the
      // second, never 0.
      self->shown_.push_back(std::move(shown));
      g_dbus_method_invocation_return_value(
          inv, g_variant_new("(u)", static_cast<guint32>(self->shown_.size())));
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
      // Announces actions, so a client that asks first knows it may attach a click action.
      const char* caps[] = {"body", "actions", nullptr};
      g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
      g_dbus_method_invocation_return_value(inv,
                                            g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
    } else {
      // The remaining declared method, CloseNotification, returns nothing, and a null value sends
      // an empty reply.
      g_dbus_method_invocation_return_value(inv, nullptr);
    }
  }

  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::vector<Shown> shown_;
};

TEST(NotificationTest, AFailureIsToldOnceAndItsClickShowsTheWindow) {
  XScreen screen;
  ASSERT_TRUE(screen.ok()) << "no X display: run under headless.sh";
  FakeNotifications server;
  FakeWatcher tray;  // with a tray, a hidden start stays hidden
  tray.appear();
  TempUser user;
  // The delay keeps the failure away from the start-up. The line written to stderr is the text
  // expected as the notification's body.
  user.write_catalogue(
      {{"f", "flaky api", "sleep 2; echo 'bind: address in use' >&2; exit 3", true}});
  AppProcess app(user, {"--hidden"});
  ASSERT_TRUE(wait_for([&] { return !server.shown().empty(); }));
  // A reference into the server's vector, good only until the next notification is stored. It is
  // not used after the click below.
  const FakeNotifications::Shown& shown = server.shown().front();
  EXPECT_EQ(shown.summary, "flaky api failed");
  EXPECT_EQ(shown.body, "bind: address in use");
  EXPECT_NE(std::find(shown.actions.begin(), shown.actions.end(), "default"), shown.actions.end());
  EXPECT_FALSE(screen.viewable(app.pid()));

  server.click_last();
  ASSERT_TRUE(wait_for([&] { return screen.viewable(app.pid()); }));
  // Leaves time for a repeated notification, so the count of one means it was told once.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(server.shown().size(), 1u);
}

}  // namespace
}  // namespace ostrel::desktop::testing
