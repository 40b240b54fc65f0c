#define G_LOG_DOMAIN "ostrel"

#include "desktop/application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "desktop/app_icon.h"
#include "desktop/core_link.h"
#include "desktop/identity.h"
#include "desktop/main_window.h"
#include "desktop/page_transport.h"
#include "desktop/shell_services.h"
#include "desktop/tray.h"
#include "desktop/window_state.h"
#include "updater/install.h"

namespace ostrel::desktop {

namespace {

constexpr const char* kWindowLabel = "main";

int on_command_line_cb(GApplication* /*app*/, GApplicationCommandLine* cmdline, gpointer data) {
  int argc = 0;
  g_auto(GStrv) argv = g_application_command_line_get_arguments(cmdline, &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.emplace_back(argv[i]);
  return static_cast<Application*>(data)->on_command_line(
      args, g_application_command_line_get_is_remote(cmdline));
}

void on_shutdown_cb(GApplication* /*app*/, gpointer data) {
  static_cast<Application*>(data)->on_shutdown();
}

gboolean on_quit_signal_cb(gpointer data) {
  static_cast<Application*>(data)->quit_application();
  return G_SOURCE_CONTINUE;
}

gboolean quit_cb(gpointer app) {
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_REMOVE;
}

}  // namespace

bool starts_hidden(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == "--autostart" || a == "--hidden"; });
}

Application::Application() {
  transport_ = std::make_shared<PageTransport>([this] { refresh_tray(); });
}

Application::~Application() = default;

int Application::run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    arguments_.emplace_back(argv[i]);
  g_set_prgname(kProductName);
  g_set_application_name(kProductName);
  app_ = gtk_application_new(kAppId, G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line_cb), this);
  g_signal_connect(app_, "shutdown", G_CALLBACK(on_shutdown_cb), this);
  int status = g_application_run(G_APPLICATION(app_), argc, argv);
  if (failed_)
    return 101;

  std::optional<Relaunch> relaunch;
  {
    std::lock_guard lock(relaunch_mutex_);
    relaunch = std::move(relaunch_);
  }
  if (relaunch) {
    // Frees the single-instance name before the new program asks for it.
    g_clear_object(&app_);
    base::Error error = updater::exec_program(relaunch->program, relaunch->args);
    std::fprintf(stderr, "%s: could not start the updated program: %s\n", kProductName,
                 error.message.c_str());
    return 1;
  }
  return status;
}

void Application::relaunch(std::filesystem::path program, std::vector<std::string> args) {
  {
    std::lock_guard lock(relaunch_mutex_);
    relaunch_ = Relaunch{std::move(program), std::move(args)};
  }
  g_idle_add_full(G_PRIORITY_HIGH, quit_cb, g_object_ref(app_), g_object_unref);
}

int Application::on_command_line(const std::vector<std::string>& args, bool remote) {
  if (started_ || remote) {
    // A second start: its arguments do not matter, the window comes up.
    if (started_)
      show_main_window();
    return 0;
  }
  started_ = true;
#ifdef OSTREL_AUTOMATION
  automation_ = std::find(args.begin(), args.end(), "--automation") != args.end();
#endif
  if (!start_up(starts_hidden(args))) {
    failed_ = true;
    g_application_quit(G_APPLICATION(app_));
    return 101;
  }
  return 0;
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
  shell_ = std::make_unique<ShellServices>(*window_);
  shell_->attach(window_->content_manager());

  ShellHooks hooks;
  hooks.quit_application = [this] { quit_application(); };
  hooks.before_update_exit = [this] { before_update_exit(); };
  hooks.relaunch = [this](std::filesystem::path program, std::vector<std::string> args) {
    relaunch(std::move(program), std::move(args));
  };
  hooks.arguments = [this] { return arguments_; };
  auto core = make_core_link(transport_, std::move(hooks));
  if (!core) {
    std::fprintf(stderr, "error while building %s: %s\n", kProductName,
                 core.error().message.c_str());
    g_application_release(G_APPLICATION(app_));
    return false;
  }
  core_ = std::move(*core);
  transport_->set_core(core_.get());

  tray_ = std::make_unique<Tray>(Tray::Handlers{
      .on_menu = [this](const std::string& id) { on_tray_menu(id); },
      .on_click = [this] { on_tray_click(); },
  });
  auto rows = core_->tray_rows();
  tray_->create(build_tray_menu(rows), tray_tooltip(rows));

  core_->start_log_pump();
  core_->run_startup_commands();

  window_->load_page();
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
  auto menu = build_tray_menu(core_->tray_rows());
  tray_->update(std::move(menu), tray_tooltip(core_->tray_rows()));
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
  // Called off the GUI thread by the updater: the placement was tracked as it changed, so
  // saving needs no window call.
  if (window_ != nullptr) {
    save_window_placement(window_state_file(), kWindowLabel, window_->placement());
  }
  if (core_ != nullptr)
    core_->kill_all();
}

void Application::on_shutdown() {
  if (!started_)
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
