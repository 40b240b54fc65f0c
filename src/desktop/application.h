// The application: single instance, the window, the page's bridge, the tray, and the start-up
// and shutdown sequence.
//
//   int main(int argc, char** argv) { return ostrel::desktop::run_application(argc, argv); }
//
// A second start hands its arguments to the running instance over D-Bus (GtkApplication with
// HANDLES_COMMAND_LINE), which shows its window; the second process then ends with status 0.
// The running instance also holds a lock file (instance_lock.h), so that a start that finds no
// session bus ends with status 1 instead of running beside it. Launchers reach the instance
// through org.freedesktop.Application: Activate shows the window, and the actions "show",
// "stop-all" and "quit" do what the tray's items do.
//
// Thread safety: quit_application and before_update_exit may be called from any thread; the rest
// runs on the GUI thread.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/instance_lock.h"

typedef struct _GtkApplication GtkApplication;

namespace ostrel::desktop {

class ColorScheme;
class CoreLink;
class MainWindow;
class PageTransport;
class ResumeWatch;
class ShellServices;
class Tray;

class Application {
 public:
  Application();
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  int run(int argc, char** argv);

  // Shows the window, unminimized, raised and focused.
  void show_main_window();
  // Ends every process tree at once, then leaves the event loop; the exit status is 0.
  void quit_application();
  // The tray's left click: hide when shown and not minimized, else show.
  void on_tray_click();
  void on_tray_menu(const std::string& item_id);
  void refresh_tray();
  void on_tray_host_changed(bool present);

  // For the updater, before it replaces and restarts the executable: saves the window
  // placement and ends every process tree, as the exit does, and chooses the new program's
  // arguments. The window is read on the GUI thread, which this waits for.
  void before_update_exit();
  // For the updater: ends the event loop, then replaces this process with the program the user
  // started, given `args`.
  void relaunch(std::vector<std::string> args);

  // GApplication plumbing (file-static callbacks reach these).
  int on_command_line(bool remote);
  void on_activate();
  void on_action(const std::string& name);
  void on_shutdown();
  void on_page_load(bool finished);
  void send_color_scheme();

 private:
  // Starts the instance on its first command line or activation; false when it must end.
  bool begin(bool hidden);
  bool start_up(bool hidden);
  void save_placement();

  GtkApplication* app_ = nullptr;
  std::vector<std::string> arguments_;
  std::filesystem::path program_;  // as the user started it (program_path.h)
  bool hidden_ = false;
  bool automation_ = false;
  bool started_ = false;
  int failed_status_ = 0;       // the exit status when the start failed
  bool tray_host_ = true;       // until the tray says otherwise
  std::string startup_notice_;  // shown to the page once, when it first loads
  std::optional<InstanceLock> lock_;
  std::shared_ptr<PageTransport> transport_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<ShellServices> shell_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<CoreLink> core_;
  std::unique_ptr<ColorScheme> scheme_;
  std::unique_ptr<ResumeWatch> resume_watch_;

  std::mutex relaunch_mutex_;
  std::vector<std::string> relaunch_args_;  // chosen by before_update_exit
  bool relaunch_ = false;
};

int run_application(int argc, char** argv);

}  // namespace ostrel::desktop
