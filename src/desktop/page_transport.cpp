// Carries calls from the page to the core and events from the core to the page. A call is parsed
// on the GUI thread and passed to the core, and its outcome comes back through an idle callback
// that settles the promise. A core event passes two gates on its way out: held_ while the window
// is hidden, then queue_ until the page's first call. The event and tray callbacks hold plain
// pointers into the transport, so it must outlive those still waiting to run.
#define G_LOG_DOMAIN "ostrel-bridge"

#include "desktop/page_transport.h"

#include <webkit2/webkit2.h>

#include "desktop/core_link.h"
#include "desktop/page_call.h"
#include "desktop/page_reply.h"
#include "runner/line_store.h"

namespace ostrel::desktop {

namespace {

// Events waiting for a page that never calls are capped; the page reads the full state with its
// first calls anyway.
constexpr size_t kMaxQueuedEvents = 10000;

// This is the body of an async function whose parameters are the keys that deliver puts in its
// dictionary, so name and payload must match there. The payload arrives as a string and is parsed
// in the page, never pasted into the script.
constexpr const char* kDeliverEvent =
    "if (typeof window.__ostrelEvent === 'function') window.__ostrelEvent(name, "
    "JSON.parse(payload));";

// One call in flight: the reply it owes and, once the worker is done, the outcome.
struct BridgeCall {
  PageReply reply;
  base::Result<std::string> result = std::string("null");
};

void bridge_call_free(gpointer data) {
  delete static_cast<BridgeCall*>(data);
}

gboolean bridge_call_finish_cb(gpointer data) {
  auto* call = static_cast<BridgeCall*>(data);
  call->reply.answer(call->result);
  return G_SOURCE_REMOVE;
}

// Owns copies of both texts, since emit's name is only a view that may be gone when the GUI thread
// gets to it.
struct PendingEvent {
  PageTransport* transport;
  std::string name;
  std::string payload;
};

gboolean pending_event_cb(gpointer data) {
  auto* e = static_cast<PendingEvent*>(data);
  e->transport->emit_core_on_gui(std::move(e->name), std::move(e->payload));
  return G_SOURCE_REMOVE;
}

void pending_event_free(gpointer data) {
  delete static_cast<PendingEvent*>(data);
}

gboolean tray_refresh_cb(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

gboolean on_ostrel_message_cb(WebKitUserContentManager* /*manager*/, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer user_data) {
  g_assert(JSC_IS_VALUE(value));
  auto* self = static_cast<PageTransport*>(user_data);
  g_autofree char* text = jsc_value_to_json(value, 0);
  self->handle_call(text, jsc_value_get_context(value), reply);
  return TRUE;
}

void on_event_delivered_cb(GObject* source, GAsyncResult* result, gpointer /*user_data*/) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, &error);
  if (error != nullptr)
    g_debug("event not delivered: %s", error->message);
}

}  // namespace

// The page keeps as many lines per command as the core does.
PageTransport::PageTransport(std::function<void()> tray_refresh)
    : tray_refresh_(std::move(tray_refresh)), held_(runner::kLogCapacity) {}

void PageTransport::attach(WebKitUserContentManager* manager, WebKitWebView* view) {
  view_ = view;
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ostrel",
                                                                         nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::ostrel",
                   G_CALLBACK(on_ostrel_message_cb), this);
}

void PageTransport::handle_call(const char* message_json, JSCContext* context,
                                WebKitScriptMessageReply* reply) {
  auto message = parse_page_call(message_json != nullptr ? message_json : "");
  auto* call = new BridgeCall{PageReply(reply, context)};
  // Passes call to the main loop, which frees it after answering. Each path below runs this once
  // and must not touch call afterwards.
  auto answer_later = [call] {
    g_idle_add_full(G_PRIORITY_DEFAULT, bridge_call_finish_cb, call, bridge_call_free);
  };

  if (!page_ready_) {
    // The page has subscribed by now: send what waited for it.
    page_ready_ = true;
    // Drained before the call is checked, so even a malformed call opens the way for events.
    while (!queue_.empty()) {
      auto [name, payload] = std::move(queue_.front());
      queue_.pop_front();
      deliver(name, payload);
    }
  }

  if (!message) {
    call->result = std::unexpected(message.error());
    answer_later();
    return;
  }
  if (core_ == nullptr) {
    call->result = base::fail(base::ErrorCode::other, "ostrel is still starting");
    answer_later();
    return;
  }
  core_->call(std::move(message->cmd), std::move(message->args_json),
              [call, answer_later](base::Result<std::string> result) {
                // Stored before the idle callback is queued: from then on the GUI thread may read
                // and free the call at any moment.
                call->result = std::move(result);
                answer_later();
              });
}

void PageTransport::emit(std::string_view name, std::string payload_json) {
  // Sources of equal priority run in the order they were added, so events reach emit_core_on_gui
  // in the order they were emitted.
  g_idle_add_full(G_PRIORITY_DEFAULT, pending_event_cb,
                  new PendingEvent{this, std::string(name), std::move(payload_json)},
                  pending_event_free);
}

void PageTransport::request_tray_refresh() {
  g_idle_add_full(G_PRIORITY_DEFAULT, tray_refresh_cb, &tray_refresh_, nullptr);
}

void PageTransport::emit_on_gui(std::string name, std::string payload_json) {
  if (page_ready_) {
    deliver(name, payload_json);
    return;
  }
  // With 10000 events waiting the oldest goes, so the newest always fits and the size stays at
  // 10000.
  if (queue_.size() >= kMaxQueuedEvents)
    queue_.pop_front();
  queue_.emplace_back(std::move(name), std::move(payload_json));
}

void PageTransport::emit_core_on_gui(std::string name, std::string payload_json) {
  if (window_shown_) {
    emit_on_gui(std::move(name), std::move(payload_json));
    return;
  }
  // The monotonic clock counts microseconds, so 2500000 becomes 2500 ms. What arrive returns goes
  // on at once to the second gate.
  for (PageEvent& e :
       held_.arrive(std::move(name), std::move(payload_json), g_get_monotonic_time() / 1000)) {
    emit_on_gui(std::move(e.name), std::move(e.payload_json));
  }
}

void PageTransport::set_window_shown(bool shown) {
  if (shown == window_shown_)
    return;
  window_shown_ = shown;
  if (!shown)
    return;
  // Released events still pass through emit_on_gui, so they queue if the page has not called yet.
  for (PageEvent& e : held_.take())
    emit_on_gui(std::move(e.name), std::move(e.payload_json));
}

void PageTransport::page_loading() {
  page_ready_ = false;
  queue_.clear();
  held_.clear();
}

void PageTransport::deliver(const std::string& name, const std::string& payload_json) {
  if (view_ == nullptr)
    return;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "name", "s", name.c_str());
  g_variant_dict_insert(&args, "payload", "s", payload_json.c_str());
  // The null world name runs the script in the page's own world, where window.__ostrelEvent is
  // defined.
  webkit_web_view_call_async_javascript_function(view_, kDeliverEvent, -1,
                                                 g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, on_event_delivered_cb, nullptr);
}

}  // namespace ostrel::desktop
