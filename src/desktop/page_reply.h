// PageReply: the answer owed to one message from the page (a WebKit script message with reply).
//
// It owns a ref to the reply and to the JavaScript context that makes the answer's value, so the
// answer can come after the handler has returned: from an idle callback once the worker pool is
// done, from a dialog's response, from a menu. Answer once; the refs go with the object.
//
//   auto* pending = new PageReply(reply, jsc_value_get_context(value));
//   ... later, on the GUI thread:
//   pending->resolve(true);
//   delete pending;
//
// Thread safety: create, answer and destroy it on the GUI thread; a worker may only hold it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/result.h"

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace ostrel::desktop {

class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~PageReply();
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  // Resolves the page's promise with the value of the JSON text `json_text`, or rejects it with
  // "The reply is not JSON".
  void resolve_json(const std::string& json_text);
  // The same with a value; text that is not UTF-8 is shown with U+FFFD in its place.
  void resolve(const nlohmann::json& value);
  // Rejects the promise with an Error whose message is `message`.
  void reject(const std::string& message);
  // A command's outcome: its compact JSON result, or its message.
  void answer(const base::Result<std::string>& outcome);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace ostrel::desktop
