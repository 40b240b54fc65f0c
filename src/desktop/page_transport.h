// The page's bridge: the "ostrel" script message handler (calls in, replies out) and the events
// the shell pushes to window.__ostrelEvent(name, payload).
//
//   page:  await window.webkit.messageHandlers.ostrel.postMessage({cmd: "get_status", args: {}})
//   shell: the call is copied to JSON text here, handled on the worker pool, and answered on the
//          GUI thread from an idle callback (g_main_context_invoke could run it on the worker).
//
// Events are queued until the page's first bridge call: the page defines its event function and
// subscribes before it calls, so nothing sent earlier is lost. A new page load starts a new queue.
// While the window is not shown, the core's frequent events wait (held_events.h) and follow when
// it is shown again.
//
// Thread safety: emit and request_tray_refresh may be called from any thread; everything else
// runs on the GUI thread.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/event_sink.h"
#include "desktop/held_events.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace ostrel::desktop {

class CoreLink;

class PageTransport final : public base::EventSink {
 public:
  // `tray_refresh` runs on the GUI thread once per request.
  explicit PageTransport(std::function<void()> tray_refresh);
  PageTransport(const PageTransport&) = delete;
  PageTransport& operator=(const PageTransport&) = delete;

  // Registers the "ostrel" handler on `manager` and starts delivering to `view`. `core` may be
  // set later; calls that come before it are rejected.
  void attach(WebKitUserContentManager* manager, WebKitWebView* view);
  void set_core(CoreLink* core) { core_ = core; }

  void emit(std::string_view name, std::string payload_json) override;
  void request_tray_refresh() override;

  // GUI thread: sends now, or queues while the page is not ready.
  void emit_on_gui(std::string name, std::string payload_json);

  // GUI thread: a core event, as emit hands it over; held while the window is not shown.
  void emit_core_on_gui(std::string name, std::string payload_json);

  // GUI thread: whether the window is on screen (mapped and not minimized). Showing it sends
  // what waited meanwhile.
  void set_window_shown(bool shown);

  // GUI thread: a new document is loading; events queue until it calls.
  void page_loading();

  // GUI thread: one call from the page, answered later.
  void handle_call(const char* message_json, JSCContext* context, WebKitScriptMessageReply* reply);

 private:
  void deliver(const std::string& name, const std::string& payload_json);

  std::function<void()> tray_refresh_;
  CoreLink* core_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool page_ready_ = false;
  std::deque<std::pair<std::string, std::string>> queue_;
  bool window_shown_ = false;  // a window starts unmapped
  HeldEvents held_;
};

}  // namespace ostrel::desktop
