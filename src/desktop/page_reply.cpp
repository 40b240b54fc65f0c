/*
 * Settles the promise of one page message. Both answer and resolve end in resolve_json or reject,
 * and resolve_json rejects when the text gives no value, so the page hears of a bad reply too.
 */
#include "desktop/page_reply.h"

#include <webkit2/webkit2.h>

namespace ostrel::desktop {

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))) {}

PageReply::~PageReply() {
  webkit_script_message_reply_unref(reply_);
  g_object_unref(context_);
}

void PageReply::resolve_json(const std::string& json_text) {
  g_autoptr(JSCValue) value = jsc_value_new_from_json(context_, json_text.c_str());
  if (value == nullptr) {
    reject("The reply is not JSON");
    return;
  }
  webkit_script_message_reply_return_value(reply_, value);
}

void PageReply::resolve(const nlohmann::json& value) {
  // By default dump throws on text that is not UTF-8, and an exception must not cross the C frames
  // of the GLib callbacks that answer from here.
  resolve_json(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void PageReply::reject(const std::string& message) {
  webkit_script_message_reply_return_error_message(reply_, message.c_str());
}

void PageReply::answer(const base::Result<std::string>& outcome) {
  if (outcome)
    resolve_json(*outcome);
  else
    reject(outcome.error().message);
}

}  // namespace ostrel::desktop
