/*
 * Reads one bridge message into a command name and its arguments, which stay raw JSON text.
 */
#include "desktop/page_call.h"

#include <array>

#include "base/json_reader.h"
#include "base/utf8.h"

namespace ostrel::desktop {

base::Result<PageCall> parse_page_call(std::string_view message_json) {
  constexpr std::string_view kNoCommand = "A bridge call needs a command name";
  if (!base::is_valid_utf8(message_json))
    return base::fail(base::ErrorCode::invalid_argument, std::string(kNoCommand));
  static constexpr std::array<std::string_view, 2> kFields = {"cmd", "args"};
  PageCall call;
  bool has_cmd = false;
  auto read = base::read_json<void>(message_json, base::JsonPlace::omit, [&](base::JsonReader& r) {
    return r.read_struct(
        "a bridge call", kFields,
        [&](std::size_t field) -> base::Result<void> {
          // The index is the position in kFields: 0 is "cmd", 1 is "args".
          if (field == 0) {
            auto cmd = r.read_string();
            if (!cmd)
              return std::unexpected(cmd.error());
            call.cmd = std::move(*cmd);
            has_cmd = true;
            return {};
          }
          auto args = r.read_raw();
          if (!args)
            return std::unexpected(args.error());
          // A null is treated like absent arguments: args_json stays empty and becomes "{}" below.
          if (*args != "null")
            call.args_json = std::string(*args);
          return {};
        },
        /*accept_array=*/false);
  });
  // Tested before the read error, so a message that breaks off before its command gets the plain
  // text about the name, while a fault after the command is reported as the reader's own error.
  if (!has_cmd)
    return base::fail(base::ErrorCode::invalid_argument, std::string(kNoCommand));
  if (!read)
    return std::unexpected(read.error());
  if (call.args_json.empty())
    call.args_json = "{}";
  return call;
}

}  // namespace ostrel::desktop
