// Drives the real ostrel executable from a test: a home of its own, the X server and session bus
// of tests/desktop/headless.sh, the window read through Xlib, and a fake
// org.kde.StatusNotifierWatcher owned by the test process that the tray registers with.
#pragma once

// GoogleTest first: Xlib's macros (None, Bool, Status) would break its templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ostrel::desktop::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the default main context while waiting, so that the fake watcher answers the app.
inline bool wait_for(const std::function<bool()>& done,
                     std::chrono::milliseconds timeout = std::chrono::seconds(40)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done())
      return true;
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(20ms);
  }
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool process_alive(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0)
    return false;
  // A zombie has ended; it only waits for its parent.
  std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A user of its own: HOME, the XDG folders and the data folder under one temporary folder.
class TempUser {
 public:
  TempUser() {
    root_ = fs::temp_directory_path() /
            ("ostrel-app-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (const char* d : {"home", "config", "cache", "data", "marks", "runtime"}) {
      fs::create_directories(root_ / d);
    }
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
  }
  ~TempUser() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  TempUser(const TempUser&) = delete;
  TempUser& operator=(const TempUser&) = delete;

  const fs::path& root() const { return root_; }
  fs::path data_dir() const { return root_ / "data"; }
  fs::path marks() const { return root_ / "marks"; }
  fs::path window_state() const {
    return root_ / "home/.local/share/com.talvena.ostrel/.window-state.json";
  }

  // commands.json with commands given as (id, name, command text, runOnStartup).
  struct Cmd {
    std::string id, name, command;
    bool run_on_startup = false;
    std::string shell = "cmd";  // /bin/sh -c on Linux; "direct" runs the program itself
    bool restart_on_resume = false;
  };
  void write_catalogue(const std::vector<Cmd>& cmds) const {
    std::ostringstream out;
    out << "{\"version\": 1, \"commands\": [";
    for (size_t i = 0; i < cmds.size(); ++i) {
      const Cmd& c = cmds[i];
      if (i > 0)
        out << ",";
      out << "{\"id\":\"" << c.id << "\",\"name\":\"" << c.name
          << "\",\"command\":" << quote(c.command) << ",\"cwd\":\"\",\"shell\":" << quote(c.shell)
          << ",\"group\":\"\",\"color\":\"\","
          << "\"env\":\"\",\"notes\":\"\",\"autoRestart\":false,\"runOnStartup\":"
          << (c.run_on_startup ? "true" : "false") << ",\"inTerminal\":false"
          << (c.restart_on_resume ? ",\"restartOnResume\":true}" : "}");
    }
    out << "]}";
    std::ofstream(data_dir() / "commands.json") << out.str();
  }

  // A command that records its pid in marks/<name>.pid and then sleeps.
  std::string sleeper(const std::string& name) const {
    return "echo $$ > '" + (marks() / (name + ".pid")).string() + "'; exec sleep 600";
  }
  // A sleeper that also appends its pid to marks/<name>.runs, one line per run.
  std::string counted_sleeper(const std::string& name) const {
    return "echo $$ >> '" + (marks() / (name + ".runs")).string() + "'; " + sleeper(name);
  }
  int runs_of(const std::string& name) const {
    std::istringstream in(read_text(marks() / (name + ".runs")));
    int lines = 0;
    for (std::string line; std::getline(in, line);)
      ++lines;
    return lines;
  }
  std::optional<pid_t> pid_of(const std::string& name) const {
    std::string text = read_text(marks() / (name + ".pid"));
    if (text.empty() || text.back() != '\n')
      return std::nullopt;
    return static_cast<pid_t>(std::stol(text));
  }

  std::vector<std::string> environment() const {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      if (eq != std::string::npos)
        env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    env["HOME"] = (root_ / "home").string();
    env.erase("XDG_DATA_HOME");
    env["XDG_CONFIG_HOME"] = (root_ / "config").string();
    env["XDG_CACHE_HOME"] = (root_ / "cache").string();
    // The instance lock lives here: each test's app is the only one of its user.
    env["XDG_RUNTIME_DIR"] = (root_ / "runtime").string();
    env["OSTREL_DATA_DIR"] = data_dir().string();
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    env["NO_AT_BRIDGE"] = "1";
    std::vector<std::string> out;
    for (auto& [k, v] : env)
      out.push_back(k + "=" + v);
    return out;
  }

 private:
  static std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\')
        out += '\\';
      out += c;
    }
    return out + "\"";
  }
  fs::path root_;
};

// One run of build/<preset>/bin/ostrel. With `capture`, its standard output and error go to
// files that out() and err() read; otherwise they are the test's.
class AppProcess {
 public:
  AppProcess(const TempUser& user, std::vector<std::string> args,
             std::vector<std::string> extra_env = {}, bool capture = false) {
    std::vector<std::string> argv_s = {std::string(OSTREL_BIN_DIR) + "/ostrel"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s = user.environment();
    // An extra "NAME=value" replaces the user's NAME: the first of two would win.
    for (const std::string& kv : extra_env) {
      std::string name = kv.substr(0, kv.find('=') + 1);
      std::erase_if(env_s, [&](const std::string& e) { return e.starts_with(name); });
      env_s.push_back(kv);
    }
    std::vector<char*> argv, envp;
    for (auto& a : argv_s)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_s)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture) {
      static int runs = 0;
      std::string base = (user.root() / ("run-" + std::to_string(++runs))).string();
      out_ = base + ".out";
      err_ = base + ".err";
      posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
      posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    }
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << rc;
      pid_ = -1;
    }
  }
  ~AppProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::string out() const { return read_text(out_); }
  std::string err() const { return read_text(err_); }

  // The exit status once the process has ended within `timeout`; -signal when killed.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(40)) {
    if (status_)
      return status_;
    wait_for(
        [&] {
          int st = 0;
          pid_t r = ::waitpid(pid_, &st, WNOHANG);
          if (r == pid_)
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
          return status_.has_value();
        },
        timeout);
    return status_;
  }
  bool running() {
    if (status_)
      return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
      return false;
    }
    return true;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  fs::path out_, err_;
};

// The window as the X server sees it.
struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};

class XScreen {
 public:
  XScreen() : display_(XOpenDisplay(nullptr)) {
    // Windows come and go while they are read (a process ending): such a read just fails,
    // instead of Xlib's default of ending the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XScreen() {
    if (display_ != nullptr)
      XCloseDisplay(display_);
  }
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  bool ok() const { return display_ != nullptr; }
  int width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
  int height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

  // The main window of `pid`: a top-level window titled "ostrel" of class "ostrel" (the tray
  // fallback's class is the application id) with _NET_WM_PID `pid`. GDK's hidden 10 x 10 group
  // leader shares title and class; the window is never that small.
  std::optional<Window> find_window(pid_t pid) {
    // Under a window manager the window sits inside its frame: look two levels down as well.
    return find_below(DefaultRootWindow(display_), pid, 3);
  }

  std::optional<WindowGeometry> geometry(pid_t pid) {
    auto w = find_window(pid);
    if (!w)
      return std::nullopt;
    XWindowAttributes a;
    if (XGetWindowAttributes(display_, *w, &a) == 0)
      return std::nullopt;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, *w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return WindowGeometry{x, y, a.width, a.height, a.map_state == IsViewable};
  }

  bool viewable(pid_t pid) {
    auto g = geometry(pid);
    return g && g->viewable;
  }

  // What a window manager sends for Alt+F4 or the close button.
  void request_close(pid_t pid) {
    auto w = find_window(pid);
    ASSERT_TRUE(w.has_value());
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = *w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, *w, False, NoEventMask, &e);
    XFlush(display_);
  }

  void move_resize(pid_t pid, int x, int y, int width, int height) {
    auto w = find_window(pid);
    ASSERT_TRUE(w.has_value());
    XMoveResizeWindow(display_, *w, x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XFlush(display_);
  }

  // ICCCM's WM_STATE as the window manager set it: 0 withdrawn (hidden), 1 normal, 3 iconic
  // (minimized); -1 when there is no such window or property.
  int wm_state(pid_t pid) {
    auto w = find_window(pid);
    if (!w)
      return -1;
    Atom wm_state = XInternAtom(display_, "WM_STATE", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    int state = -1;
    if (XGetWindowProperty(display_, *w, wm_state, 0, 2, False, wm_state, &type, &format, &items,
                           &after, &data) == Success &&
        data != nullptr && items >= 1) {
      state = static_cast<int>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr)
      XFree(data);
    return state;
  }

  // A primary-button drag of the pointer from one point of the screen to another, through XTEST.
  void drag(int from_x, int from_y, int to_x, int to_y) {
    XTestFakeMotionEvent(display_, -1, from_x, from_y, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(150ms);  // the hover shows the resize cursor first
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(150ms);
    constexpr int kSteps = 10;
    for (int i = 1; i <= kSteps; ++i) {
      XTestFakeMotionEvent(display_, -1, from_x + (to_x - from_x) * i / kSteps,
                           from_y + (to_y - from_y) * i / kSteps, CurrentTime);
      XSync(display_, False);
      std::this_thread::sleep_for(30ms);
    }
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
  }

  // Whether a window manager has announced itself (_NET_SUPPORTING_WM_CHECK on the root).
  bool has_window_manager() {
    Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    bool found =
        XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False,
                           AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
        data != nullptr && items == 1;
    if (data != nullptr)
      XFree(data);
    return found;
  }

 private:
  std::optional<Window> find_below(Window parent_window, pid_t pid, int depth) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    std::optional<Window> found;
    if (XQueryTree(display_, parent_window, &root, &parent, &children, &n) == 0)
      return found;
    for (unsigned i = 0; i < n && !found; ++i) {
      if (is_main_window(children[i], pid)) {
        found = children[i];
      } else if (depth > 1) {
        found = find_below(children[i], pid, depth - 1);
      }
    }
    if (children != nullptr)
      XFree(children);
    return found;
  }

  bool is_main_window(Window w, pid_t pid) {
    char* name = nullptr;
    if (XFetchName(display_, w, &name) == 0 || name == nullptr)
      return false;
    bool titled = std::string(name) == "ostrel";
    XFree(name);
    if (!titled)
      return false;
    XClassHint hint{};
    if (XGetClassHint(display_, w, &hint) == 0)
      return false;
    bool main_class = hint.res_name != nullptr && std::string(hint.res_name) == "ostrel";
    if (hint.res_name != nullptr)
      XFree(hint.res_name);
    if (hint.res_class != nullptr)
      XFree(hint.res_class);
    if (!main_class)
      return false;
    XWindowAttributes a;
    if (XGetWindowAttributes(display_, w, &a) == 0 || a.width < 100)
      return false;
    Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    bool ours = XGetWindowProperty(display_, w, pid_atom, 0, 1, False, kCardinal, &type, &format,
                                   &items, &after, &data) == Success &&
                data != nullptr && items == 1 &&
                static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data != nullptr)
      XFree(data);
    return ours;
  }

  static constexpr Atom kCardinal = 6;  // XA_CARDINAL from <X11/Xatom.h>
  Display* display_;
};

// openbox (Debian's) on the test's X server, for the tests that need minimizing and a window
// manager's resize; the others run without one, where a window goes exactly where it asks.
class WindowManager {
 public:
  explicit WindowManager(XScreen& screen) {
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    if (posix_spawnp(&pid_, "openbox", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      ADD_FAILURE() << "cannot start openbox";
      pid_ = -1;
      return;
    }
    EXPECT_TRUE(wait_for([&] { return screen.has_window_manager(); })) << "openbox did not start";
  }
  ~WindowManager() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  pid_t pid_ = -1;
};

// A call to the running instance's org.freedesktop.Application interface, as a launcher makes
// it: Activate with no platform data, or ActivateAction with an action's name.
inline void call_application(const char* method, const char* action = nullptr) {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GVariant* no_data = g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0);
  GVariant* args =
      action == nullptr
          ? g_variant_new("(@a{sv})", no_data)
          : g_variant_new("(s@av@a{sv})", action,
                          g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0), no_data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "com.talvena.ostrel", "/com/talvena/ostrel", "org.freedesktop.Application", method, args,
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 20000, nullptr, &error);
  EXPECT_EQ(error, nullptr) << method << ": " << error->message;
}

// A menu entry as GetLayout reports it.
struct MenuEntry {
  int id = 0;
  std::string label;  // with the mnemonic escaping undone
  std::string type;   // "separator" or ""
  std::string toggle_type;
  int toggle_state = -1;
  bool enabled = true;
};

// org.kde.StatusNotifierWatcher, played by the test on its own bus connection.
class FakeWatcher {
 public:
  FakeWatcher() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    static const char kXml[] = R"xml(<node>
      <interface name="org.kde.StatusNotifierWatcher">
        <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
        <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
        <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
        <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
        <property name="ProtocolVersion" type="i" access="read"/>
        <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
      </interface></node>)xml";
    node_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
  }
  ~FakeWatcher() {
    vanish();
    if (node_ != nullptr)
      g_dbus_node_info_unref(node_);
    g_clear_object(&bus_);
  }
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;

  // Takes the watcher's name; returns once the bus has given it.
  void appear() {
    static const GDBusInterfaceVTable vtable = {method_cb, property_cb, nullptr, {}};
    object_id_ = g_dbus_connection_register_object(
        bus_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable, this, nullptr, nullptr);
    owned_ = false;
    owner_id_ = g_bus_own_name_on_connection(
        bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer d) {
          static_cast<FakeWatcher*>(d)->owned_ = true;
        },
        nullptr, this, nullptr);
    ASSERT_TRUE(wait_for([&] { return owned_; }));
  }
  void vanish() {
    if (owner_id_ != 0)
      g_bus_unown_name(owner_id_);
    if (object_id_ != 0)
      g_dbus_connection_unregister_object(bus_, object_id_);
    owner_id_ = object_id_ = 0;
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }

  int registrations() const { return static_cast<int>(items_.size()); }
  // The unique bus name of the last registered item and the service it gave.
  const std::string& sender() const { return sender_; }
  const std::string& service() const { return items_.back(); }

  GVariant* call(const char* path, const char* iface, const char* method, GVariant* args) {
    g_autoptr(GError) error = nullptr;
    GVariant* r =
        g_dbus_connection_call_sync(bus_, service().c_str(), path, iface, method, args, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &error);
    if (error != nullptr)
      ADD_FAILURE() << method << ": " << error->message;
    return r;
  }

  std::vector<MenuEntry> menu() {
    std::vector<MenuEntry> out;
    g_autoptr(GVariant) r = call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                 g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (r == nullptr)
      return out;
    guint revision = 0;
    g_autoptr(GVariant) layout = nullptr;
    g_variant_get(r, "(u@(ia{sv}av))", &revision, &layout);
    g_autoptr(GVariant) children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      g_autoptr(GVariant) boxed = g_variant_get_child_value(children, i);
      g_autoptr(GVariant) child = g_variant_get_variant(boxed);
      MenuEntry e;
      g_autoptr(GVariant) props = nullptr;
      g_variant_get_child(child, 0, "i", &e.id);
      props = g_variant_get_child_value(child, 1);
      GVariantDict dict;
      g_variant_dict_init(&dict, props);
      const char* s = nullptr;
      if (g_variant_dict_lookup(&dict, "label", "&s", &s))
        e.label = unescape(s);
      if (g_variant_dict_lookup(&dict, "type", "&s", &s))
        e.type = s;
      if (g_variant_dict_lookup(&dict, "toggle-type", "&s", &s))
        e.toggle_type = s;
      g_variant_dict_lookup(&dict, "toggle-state", "i", &e.toggle_state);
      gboolean enabled = TRUE;
      if (g_variant_dict_lookup(&dict, "enabled", "b", &enabled))
        e.enabled = enabled;
      g_variant_dict_clear(&dict);
      out.push_back(e);
    }
    return out;
  }

  // A click on the menu entry labelled `label`.
  void click(const std::string& label) {
    for (const MenuEntry& e : menu()) {
      if (e.label != label)
        continue;
      g_autoptr(GVariant) r =
          call("/MenuBar", "com.canonical.dbusmenu", "Event",
               g_variant_new("(isvu)", e.id, "clicked", g_variant_new_int32(0), 0u));
      return;
    }
    ADD_FAILURE() << "no menu entry " << label;
  }

  void activate() {
    g_autoptr(GVariant) r = call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                                 g_variant_new("(ii)", 0, 0));
  }

  GVariant* item_property(const char* name) {
    GVariant* r = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (r == nullptr)
      return nullptr;
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    g_variant_unref(r);
    return v;
  }

  std::string tooltip() {
    g_autoptr(GVariant) v = item_property("ToolTip");
    if (v == nullptr)
      return "";
    g_autoptr(GVariant) title = g_variant_get_child_value(v, 2);
    return g_variant_get_string(title, nullptr);
  }

 private:
  static std::string unescape(const char* label) {
    std::string out;
    for (const char* p = label; *p != '\0'; ++p) {
      if (*p == '_' && p[1] == '_')
        ++p;
      out += *p;
    }
    return out;
  }
  static void method_cb(GDBusConnection*, const char* sender, const char*, const char*,
                        const char* method, GVariant* params, GDBusMethodInvocation* inv,
                        gpointer d) {
    auto* self = static_cast<FakeWatcher*>(d);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const char* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      self->sender_ = sender;
      self->items_.push_back(service);
    }
    g_dbus_method_invocation_return_value(inv, nullptr);
  }
  static GVariant* property_cb(GDBusConnection*, const char*, const char*, const char*,
                               const char* name, GError**, gpointer d) {
    auto* self = static_cast<FakeWatcher*>(d);
    if (g_strcmp0(name, "ProtocolVersion") == 0)
      return g_variant_new_int32(0);
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0)
      return g_variant_new_boolean(TRUE);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (auto& i : self->items_)
      g_variant_builder_add(&b, "s", i.c_str());
    return g_variant_builder_end(&b);
  }

  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  unsigned owner_id_ = 0;
  unsigned object_id_ = 0;
  bool owned_ = false;
  std::string sender_;
  std::vector<std::string> items_;
};

}  // namespace ostrel::desktop::testing
