#include "posixproc/systemd_scope.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "posixproc/cgroup.h"
#include "posixproc/posix_host.h"

extern char** environ;

namespace ostrel::posixproc {
namespace {

const std::string kBin = OSTREL_BIN_DIR;

// A private message bus (dbus-daemon) for the length of a test.
class PrivateBus {
 public:
  // Any failure leaves address_ empty, which the tests take as the sign to skip.
  PrivateBus() {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the daemon; the copy that adddup2 makes on
    // descriptor 1 does not carry the flag and stays open there.
    if (::pipe2(out, O_CLOEXEC) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
    // posix_spawnp returns an error number and may leave the pid unspecified on failure, so it is
    // set back to -1 for the checks below and in the destructor.
    if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv, environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char buf[512];
    // The parent's write end is closed by now, so a daemon that exits without printing gives end
    // of file here instead of a read that waits forever.
    ssize_t n = pid_ > 0 ? ::read(out[0], buf, sizeof buf) : -1;  // one line, then it serves
    ::close(out[0]);
    if (n > 0) {
      address_.assign(buf, static_cast<std::size_t>(n));
      // Cuts the trailing line feeds. With nothing but line feeds the search gives npos, npos + 1
      // wraps to 0, and the address becomes empty.
      address_.erase(address_.find_last_not_of('\n') + 1);
    }
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  // Stays -1 until a daemon runs. It must not reach kill as it is, since kill(-1, ...) signals
  // every process the user may signal; hence the "> 0" test in the destructor.
  pid_t pid_ = -1;
  std::string address_;
};

// GDBus checks the arguments of incoming calls against this description, so on_call can unpack
// them without checking their types again.
constexpr const char* kManagerXml = R"xml(
<node>
  <interface name="org.freedesktop.systemd1.Manager">
    <method name="Subscribe"/>
    <method name="StartTransientUnit">
      <arg name="name" type="s" direction="in"/>
      <arg name="mode" type="s" direction="in"/>
      <arg name="properties" type="a(sv)" direction="in"/>
      <arg name="aux" type="a(sa(sv))" direction="in"/>
      <arg name="job" type="o" direction="out"/>
    </method>
    <signal name="JobRemoved">
      <arg type="u"/><arg type="o"/><arg type="s"/><arg type="s"/>
    </signal>
  </interface>
</node>)xml";

// Plays the user's service manager: a scope request makes a cgroup under `parent` and moves the
// named process into it, as systemd would.
class FakeManager {
 public:
  FakeManager(const std::string& address, std::string parent) : parent_(std::move(parent)) {
    // Started in the body, not in the initializer list: serve uses the mutex, the condition
    // variable and the flags, which are declared after thread_ and would not be constructed yet.
    thread_ = std::thread([this, address] { serve(address); });
    std::unique_lock lock(mutex_);
    // Returns only after serve has asked for the bus name, so a request made after construction
    // can find the manager. loop_ is set before ready_, so the destructor sees it too.
    ready_cv_.wait(lock, [&] { return ready_; });
  }
  ~FakeManager() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  // Has its answer once the scope request has returned, as on_call stores the flag before it
  // replies.
  bool delegate_asked() const { return delegate_; }

 private:
  void serve(const std::string& address) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls to the context that is the thread's default when the object is
    // registered, so this comes before the registration; on_call then runs on this thread, inside
    // the loop below.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kManagerXml, nullptr);
    static const GDBusInterfaceVTable kVtable = {on_call, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so whoever sees the name on the bus
    // also finds the object behind it.
    g_dbus_connection_register_object(bus, "/org/freedesktop/systemd1", info->interfaces[0],
                                      &kVtable, this, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.systemd1", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr);
    if (owned != nullptr)
      g_variant_unref(owned);
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    ready_cv_.notify_all();
    g_main_loop_run(loop_);
    g_dbus_node_info_unref(info);
    g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void on_call(GDBusConnection* bus, const char*, const char*, const char*,
                      const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer user_data) {
    auto* self = static_cast<FakeManager*>(user_data);
    if (std::string(method) == "Subscribe") {
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    const char* name = nullptr;
    const char* mode = nullptr;
    GVariantIter* properties = nullptr;
    GVariant* aux = nullptr;
    // The "&s" strings point into parameters and are not freed; the iterator and aux are owned
    // here and are released after the loop.
    g_variant_get(parameters, "(&s&sa(sv)@a(sa(sv)))", &name, &mode, &properties, &aux);
    std::vector<guint32> pids;
    const char* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(properties, "(&sv)", &key, &value)) {
      if (std::string(key) == "Delegate")
        self->delegate_ = g_variant_get_boolean(value);
      if (std::string(key) == "PIDs") {
        gsize n = 0;
        auto* data =
            static_cast<const guint32*>(g_variant_get_fixed_array(value, &n, sizeof(guint32)));
        // The array belongs to value, which is released at the end of this turn, so the pids are
        // copied out.
        pids.assign(data, data + n);
      }
      g_variant_unref(value);
    }
    g_variant_iter_free(properties);
    g_variant_unref(aux);
    std::string dir = self->parent_ + "/" + name;
    std::filesystem::create_directory(dir);
    // Writing a pid to cgroup.procs moves that process, one pid to a write. This is done before
    // the reply and the signal, so a caller that waits for either is already in its new cgroup.
    for (guint32 pid : pids)
      std::ofstream(dir + "/cgroup.procs") << pid << std::flush;
    const char* job = "/org/freedesktop/systemd1/job/7";
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", job));
    // Names the same job path as the reply, so a caller can match the finished job to its request;
    // "done" is systemd's result for success.
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/systemd1",
                                  "org.freedesktop.systemd1.Manager", "JobRemoved",
                                  g_variant_new("(uoss)", 7u, job, name, "done"), nullptr);
  }

  std::string parent_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  bool delegate_ = false;
};

// Works on the real cgroup tree: the test process itself changes cgroup.
TEST(SystemdScope, MovesTheProcessIntoADelegatedScopeWhereRunsGetCgroups) {
  std::optional<std::string> original = writable_cgroup_parent();
  if (!original)
    GTEST_SKIP() << "no writable cgroup v2 subtree to play the manager in";
  PrivateBus bus;
  if (bus.address().empty())
    GTEST_SKIP() << "no dbus-daemon here";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  std::optional<std::string> scope;
  {
    // The manager lives only in this block, and the scope outlasts it, since a cgroup directory
    // does not depend on who made it.
    FakeManager manager(bus.address(), *original);
    scope = move_into_delegated_scope("app-ostrel-test");
    EXPECT_TRUE(manager.delegate_asked());
  }
  ASSERT_TRUE(scope.has_value());
  // The unit name is the prefix, the caller's pid and ".scope": for pid 4321,
  // "app-ostrel-test-4321.scope".
  std::string unit = "app-ostrel-test-" + std::to_string(::getpid()) + ".scope";
  EXPECT_EQ(*scope, *original + "/" + unit);
  EXPECT_EQ(own_cgroup2_dir(), scope);

  // Built after the move, so the host takes the new scope as the parent for its runs' cgroups.
  PosixHost host({kBin + "/ostrel-job", true});
  EXPECT_EQ(host.cgroup_parent(), scope);

  // Back where the test started, and the scope removed.
  std::ofstream(*original + "/cgroup.procs") << ::getpid() << std::flush;
  // The kernel refuses to remove a cgroup that still holds processes, so the move back has to work
  // first. A plain remove is enough, since the control files inside go with the directory.
  EXPECT_EQ(own_cgroup2_dir(), original);
  std::filesystem::remove(*scope);
}

TEST(SystemdScope, NoManagerOrNoBusGivesNone) {
  PrivateBus bus;
  if (bus.address().empty())
    GTEST_SKIP() << "no dbus-daemon here";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  // Here the bus answers but nobody has taken the manager's name; below, the address leads to no
  // bus at all. Both have to come back as nullopt.
  EXPECT_EQ(move_into_delegated_scope("app-ostrel-test", 2000), std::nullopt);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  EXPECT_EQ(move_into_delegated_scope("app-ostrel-test", 2000), std::nullopt);
}

}  // namespace
}  // namespace ostrel::posixproc
