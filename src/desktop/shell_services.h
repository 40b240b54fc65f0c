// The window services the page asks for through the "shell" script message handler:
//
//   await window.webkit.messageHandlers.shell.postMessage({op: "confirm", message, okLabel})
//
// Ops: startDrag, hide, minimize, setAlwaysOnTop {on}, setDark {dark}, autostart {action},
// version, platform, confirm {message, okLabel}, pickFolder {current}, popupMenu {items},
// copyText {text}, notify {title, body, commandId}, openUrl {url} (a command's local page,
// open_url.h). Each answers one JSON value; an unknown op or a failure rejects with a message.
//
// GUI thread only.
#pragma once

#include <filesystem>
#include <string>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace ostrel::desktop {

class MainWindow;

class ShellServices {
 public:
  // `program` is what the start-at-login entry starts.
  ShellServices(MainWindow& window, std::filesystem::path program)
      : window_(window), program_(std::move(program)) {}
  ShellServices(const ShellServices&) = delete;
  ShellServices& operator=(const ShellServices&) = delete;

  void attach(WebKitUserContentManager* manager);

  MainWindow& window() { return window_; }
  const std::filesystem::path& program() const { return program_; }

 private:
  MainWindow& window_;
  std::filesystem::path program_;
};

}  // namespace ostrel::desktop
