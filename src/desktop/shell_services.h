// The window services the page asks for through the "shell" script message handler:
//
//   await window.webkit.messageHandlers.shell.postMessage({op: "confirm", message, okLabel})
//
// Ops: startDrag, hide, minimize, setAlwaysOnTop {on}, autostart {action}, version, platform,
// confirm {message, okLabel}, pickFolder {current}, popupMenu {items}, copyText {text}. Each
// answers one JSON value; an unknown op or a failure rejects with a message.
//
// GUI thread only.
#pragma once

#include <string>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace ostrel::desktop {

class MainWindow;

class ShellServices {
 public:
  explicit ShellServices(MainWindow& window) : window_(window) {}
  ShellServices(const ShellServices&) = delete;
  ShellServices& operator=(const ShellServices&) = delete;

  void attach(WebKitUserContentManager* manager);

  MainWindow& window() { return window_; }

 private:
  MainWindow& window_;
};

}  // namespace ostrel::desktop
