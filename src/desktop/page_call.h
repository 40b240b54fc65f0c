// What the page posts to the "ostrel" handler, {cmd: "<name>", args: {...}}, read from the JSON
// text WebKit makes of it. The arguments are passed on as their text, as read: nothing here
// rebuilds or re-serialises a value, so no depth of nesting the page sends can exhaust the stack.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace ostrel::desktop {

struct PageCall {
  std::string cmd;        // the command name
  std::string args_json;  // the arguments' text; "{}" when absent or null
};

// The failure's message says what is wrong with the call.
base::Result<PageCall> parse_page_call(std::string_view message_json);

}  // namespace ostrel::desktop
