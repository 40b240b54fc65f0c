#define G_LOG_DOMAIN "ostrel"

#include "desktop/application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>

#include "desktop/app_icon.h"
#include "desktop/color_scheme.h"
#include "desktop/command_line.h"
#include "desktop/command_notifications.h"
#include "desktop/core_link.h"
#include "desktop/identity.h"
#include "desktop/main_window.h"
#include "desktop/page_process_environment.h"
#include "desktop/page_transport.h"
#include "desktop/program_path.h"
#include "desktop/resume_watch.h"
#include "desktop/shell_services.h"
#include "desktop/tray.h"
#include "desktop/window_state.h"
#include "updater/install.h"

namespace ostrel::desktop {

namespace {

constexpr const char* kWindowLabel = "main";

#ifdef OSTREL_AUTOMATION
constexpr bool kAutomationAllowed = true;
#else
constexpr bool kAutomationAllowed = false;
#endif

int on_command_line_cb(GApplication* /*app*/, GApplicationCommandLine* cmdline, gpointer data) {
  return static_cast<Application*>(data)->on_command_line(
      g_application_command_line_get_is_remote(cmdline));
}

void on_activate_cb(GApplication* /*app*/, gpointer data) {
  static_cast<Application*>(data)->on_activate();
}

void on_shutdown_cb(GApplication* /*app*/, gpointer data) {
  static_cast<Application*>(data)->on_shutdown();
}

void on_action_activate_cb(GSimpleAction* action, GVariant* /*parameter*/, gpointer data) {
  static_cast<Application*>(data)->on_action(g_action_get_name(G_ACTION(action)));
}

void on_view_load_changed_cb(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED)
    static_cast<Application*>(data)->on_page_load(event == WEBKIT_LOAD_FINISHED);
}

gboolean on_quit_signal_cb(gpointer data) {
  static_cast<Application*>(data)->quit_application();
  return G_SOURCE_CONTINUE;
}

gboolean quit_cb(gpointer app) {
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_REMOVE;
}

// Runs `fn` on the GUI thread and waits for it, at most `timeout`; answers whether it ran.
bool run_on_gui_and_wait(std::function<void()> fn, std::chrono::milliseconds timeout) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return true;
  }
  struct Call {
    std::function<void()> fn;
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
  };
  auto call = std::make_shared<Call>();
  call->fn = std::move(fn);
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto& c = **static_cast<std::shared_ptr<Call>*>(data);
        c.fn();
        std::lock_guard lock(c.mutex);
        c.done = true;
        c.done_cv.notify_all();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Call>(call),
      [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
  std::unique_lock lock(call->mutex);
  return call->done_cv.wait_for(lock, timeout, [&] { return call->done; });
}

}  // namespace

Application::Application() {
  transport_ = std::make_shared<PageTransport>([this] { refresh_tray(); });
}

Application::~Application() = default;

int Application::run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    arguments_.emplace_back(argv[i]);
  CommandLine line = parse_command_line(arguments_, kAutomationAllowed);
  switch (line.action) {
    case CommandLine::Action::help:
      std::fputs(help_text(kAutomationAllowed).c_str(), stdout);
      return 0;
    case CommandLine::Action::version:
      std::printf("%s\n", version_text().c_str());
      return 0;
    case CommandLine::Action::usage_error:
      std::fprintf(stderr, "%s: %s\n%s", kProductName, line.error.c_str(),
                   help_text(kAutomationAllowed).c_str());
      return 2;
    case CommandLine::Action::run:
      break;
  }
  hidden_ = line.hidden;
  automation_ = line.automation;
  program_ = started_program_path(std::getenv("APPIMAGE"), argc > 0 ? argv[0] : "");
  relaunch_args_ = arguments_;

  g_set_prgname(kProductName);
  g_set_application_name(kProductName);
  app_ = gtk_application_new(kAppId, G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line_cb), this);
  g_signal_connect(app_, "activate", G_CALLBACK(on_activate_cb), this);
  g_signal_connect(app_, "shutdown", G_CALLBACK(on_shutdown_cb), this);
  for (const char* name : {"show", "stop-all", "quit"}) {
    g_autoptr(GSimpleAction) action = g_simple_action_new(name, nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(on_action_activate_cb), this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
  }
  int status = g_application_run(G_APPLICATION(app_), argc, argv);
  if (failed_status_ != 0)
    return failed_status_;

  std::vector<std::string> args;
  {
    std::lock_guard lock(relaunch_mutex_);
    if (!relaunch_)
      return status;
    args = relaunch_args_;
  }
  // Frees the single-instance name before the new program asks for it; the lock file closes
  // with the exec.
  g_clear_object(&app_);
  base::Error error = updater::exec_program(program_, args);
  std::fprintf(stderr, "%s: could not start the updated program: %s\n", kProductName,
               error.message.c_str());
  return 1;
}

void Application::relaunch(std::vector<std::string> args) {
  {
    std::lock_guard lock(relaunch_mutex_);
    relaunch_args_ = std::move(args);
    relaunch_ = true;
  }
  g_idle_add_full(G_PRIORITY_HIGH, quit_cb, g_object_ref(app_), g_object_unref);
}

int Application::on_command_line(bool remote) {
  if (started_ || remote) {
    // A second start: its arguments do not matter, the window comes up.
    if (started_)
      show_main_window();
    return 0;
  }
  return begin(hidden_) ? 0 : failed_status_;
}

void Application::on_activate() {
  // A launcher, or the D-Bus activation of a service start.
  if (started_) {
    show_main_window();
  } else {
    begin(false);
  }
}

void Application::on_action(const std::string& name) {
  if (name == "show") {
    on_activate();
  } else if (name == "stop-all") {
    if (core_ != nullptr)
      core_->stop_all();
  } else if (name == "quit") {
    quit_application();
  }
}

bool Application::begin(bool hidden) {
  started_ = true;
  // The bus name is taken (or there is no bus); the lock file keeps out a start that did not
  // see it.
  auto lock = InstanceLock::acquire(instance_lock_file());
  if (!lock && lock.error().code == base::ErrorCode::other) {
    std::fprintf(stderr, "%s\n", lock.error().message.c_str());
    failed_status_ = 1;
    g_application_quit(G_APPLICATION(app_));
    return false;
  }
  if (lock) {
    lock_.emplace(std::move(*lock));
  } else {
    g_warning("the instance lock %s cannot be taken: %s", instance_lock_file().c_str(),
              lock.error().message.c_str());
  }
  if (!start_up(hidden)) {
    failed_status_ = 101;
    g_application_quit(G_APPLICATION(app_));
    return false;
  }
  return true;
}

bool Application::start_up(bool hidden) {
  register_embedded_resources();
  gtk_window_set_default_icon_name(kAppId);
  if (GdkPixbuf* icon = app_icon_pixbuf(128)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  // The application lives on while its window is hidden, until a quit.
  g_application_hold(G_APPLICATION(app_));
  // Logging out, Ctrl+C in a terminal, a closed terminal: the same orderly quit as the tray's.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signal_number, on_quit_signal_cb, this);
  }

  MainWindowOptions options;
  options.placement = load_window_placement(window_state_file(), kWindowLabel);
  options.automation = automation_;
  window_ = std::make_unique<MainWindow>(app_, *transport_, options);
  shell_ = std::make_unique<ShellServices>(*window_, program_);
  shell_->attach(window_->content_manager());
  // The page's process starts here, while the environment is still this thread's alone: the core
  // and its threads come next. The page's first calls wait for the main loop, and so for the core.
  window_->load_page();
  clear_page_process_environment();

  ShellHooks hooks;
  hooks.quit_application = [this] { quit_application(); };
  hooks.before_update_exit = [this] { before_update_exit(); };
  hooks.relaunch = [this](std::vector<std::string> args) { relaunch(std::move(args)); };
  hooks.arguments = [this] {
    std::lock_guard lock(relaunch_mutex_);
    return relaunch_args_;
  };
  auto core = make_core_link(transport_, std::move(hooks));
  if (!core) {
    std::fprintf(stderr, "error while building %s: %s\n", kProductName,
                 core.error().message.c_str());
    g_application_release(G_APPLICATION(app_));
    return false;
  }
  core_ = std::move(*core);
  transport_->set_core(core_.get());
  startup_notice_ = core_->startup_notice();
  scheme_ = std::make_unique<ColorScheme>([this] { send_color_scheme(); });
  // After the window's own handler, which starts a new event queue for each page load.
  g_signal_connect(window_->web_view(), "load-changed", G_CALLBACK(on_view_load_changed_cb), this);

  tray_ = std::make_unique<Tray>(Tray::Handlers{
      .on_menu = [this](const std::string& id) { on_tray_menu(id); },
      .on_click = [this] { on_tray_click(); },
      .on_host_changed = [this](bool present) { on_tray_host_changed(present); },
  });
  auto rows = core_->tray_rows();
  tray_->create(build_tray_menu(rows), tray_tooltip(rows));

  core_->start_log_pump();
  core_->run_startup_commands();
  resume_watch_ = std::make_unique<ResumeWatch>(
      [this](runner::ResumeReason reason) { core_->resume_event(reason); });
  // A notification's click: the window with that command's detail.
  add_show_command_action(G_APPLICATION(app_), [this](const std::string& id) {
    show_main_window();
    transport_->emit_on_gui("show-command", nlohmann::json(id).dump());
  });

  if (!hidden)
    show_main_window();
  return true;
}

void Application::show_main_window() {
  if (window_ != nullptr)
    window_->show();
}

void Application::quit_application() {
  if (core_ != nullptr)
    core_->kill_all();
  // The loop may be on another thread: the quit is a message to it.
  g_idle_add_full(G_PRIORITY_HIGH, quit_cb, g_object_ref(app_), g_object_unref);
}

void Application::on_tray_click() {
  if (window_ == nullptr)
    return;
  if (!window_->visible() || window_->minimized()) {
    show_main_window();
  } else {
    window_->hide();
  }
}

void Application::on_tray_menu(const std::string& item_id) {
  if (core_ == nullptr)
    return;
  if (item_id == "stop-all") {
    core_->stop_all();
  } else if (item_id == "show") {
    show_main_window();
  } else if (item_id == "quit") {
    quit_application();
  } else if (item_id.size() >= 4 && item_id.starts_with("cmd:")) {
    core_->tray_toggle(item_id.substr(4));
    transport_->request_tray_refresh();
  }
}

void Application::refresh_tray() {
  if (tray_ == nullptr || core_ == nullptr)
    return;
  // One reading for both: the commands change state meanwhile, and a menu older than its tooltip
  // would stay so until the next change (a stopping command's item still reading as running).
  auto rows = core_->tray_rows();
  tray_->update(build_tray_menu(rows), tray_tooltip(rows));
}

void Application::on_tray_host_changed(bool present) {
  if (window_ == nullptr || present == tray_host_)
    return;
  tray_host_ = present;
  window_->set_close_minimizes(!present);
  if (present) {
    g_message("a tray shows the icon again: closing the window hides it");
    return;
  }
  g_message("no tray shows the icon: closing the window minimizes it, so that it stays reachable");
  // A hidden window could not be brought back: it goes to the taskbar instead.
  if (!window_->visible())
    window_->show_minimized();
}

void Application::send_color_scheme() {
  transport_->emit_on_gui("colorScheme", scheme_->dark() ? "\"dark\"" : "\"light\"");
}

void Application::on_page_load(bool finished) {
  if (!finished) {
    send_color_scheme();
    return;
  }
  if (startup_notice_.empty())
    return;
  // Queued by the transport until the page has subscribed; a reload does not repeat it.
  nlohmann::json notice = {{"text", startup_notice_}, {"kind", "error"}};
  transport_->emit_on_gui("notice", notice.dump());
  startup_notice_.clear();
}

void Application::save_placement() {
  if (window_ == nullptr)
    return;
  window_->record_configure();
  auto saved = save_window_placement(window_state_file(), kWindowLabel, window_->placement());
  if (!saved)
    g_warning("the window placement was not saved: %s", saved.error().message.c_str());
}

void Application::before_update_exit() {
  // Called off the GUI thread by the updater; the window belongs to the GUI thread.
  constexpr auto kGuiTimeout = std::chrono::seconds(10);
  bool ran = run_on_gui_and_wait(
      [this] {
        if (window_ == nullptr)
          return;
        bool shown = window_->visible() && !window_->minimized();
        {
          std::lock_guard lock(relaunch_mutex_);
          relaunch_args_ = relaunch_arguments(arguments_, shown);
        }
        save_placement();
      },
      kGuiTimeout);
  if (!ran)
    g_warning("the window placement was not saved: the window did not answer in time");
  if (core_ != nullptr)
    core_->kill_all();
}

void Application::on_shutdown() {
  if (!started_ || failed_status_ != 0)
    return;
  save_placement();
  if (core_ != nullptr)
    core_->kill_all();
}

int run_application(int argc, char** argv) {
  // Never destroyed: detached supervisor threads may still send events while the process ends.
  auto* app = new Application();
  int status = app->run(argc, argv);
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace ostrel::desktop
