// The application: single instance, the window, the page's bridge, the tray, and the start-up
// and shutdown sequence.
//
//   int main(int argc, char** argv) { return ostrel::desktop::run_application(argc, argv); }
//
// A second start hands its arguments to the running instance over D-Bus (GtkApplication with
// HANDLES_COMMAND_LINE), which shows its window; the second process then ends with status 0.
// Without a session bus the application runs alone.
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

typedef struct _GtkApplication GtkApplication;

namespace ostrel::desktop {

class CoreLink;
class MainWindow;
class PageTransport;
class ShellServices;
class Tray;

// Whether the arguments (without the program name) keep the window hidden at start:
// "--autostart" or "--hidden", exactly, anywhere.
bool starts_hidden(const std::vector<std::string>& args);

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

  // For the updater, before it replaces and restarts the executable: saves the window
  // placement and ends every process tree, as the exit does.
  void before_update_exit();
  const std::vector<std::string>& arguments() const { return arguments_; }
  // For the updater: ends the event loop, then replaces this process with `program`.
  void relaunch(std::filesystem::path program, std::vector<std::string> args);

  // GApplication plumbing (file-static callbacks reach these).
  int on_command_line(const std::vector<std::string>& args, bool remote);
  void on_shutdown();

 private:
  bool start_up(bool hidden);
  void save_placement();

  GtkApplication* app_ = nullptr;
  std::vector<std::string> arguments_;
  bool started_ = false;
  bool failed_ = false;
  bool automation_ = false;
  std::shared_ptr<PageTransport> transport_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<ShellServices> shell_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<CoreLink> core_;

  struct Relaunch {
    std::filesystem::path program;
    std::vector<std::string> args;
  };
  std::mutex relaunch_mutex_;
  std::optional<Relaunch> relaunch_;
};

int run_application(int argc, char** argv);

}  // namespace ostrel::desktop
