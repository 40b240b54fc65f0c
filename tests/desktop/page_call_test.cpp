/*
 * Feeds raw bridge messages to parse_page_call and checks the command name and arguments text that
 * come out, or the exact error message.
 */
#include "desktop/page_call.h"

#include <gtest/gtest.h>

namespace ostrel::desktop {
namespace {

TEST(PageCall, PassesTheArgumentsTextOnAsRead) {
  // Nesting this deep could exhaust the stack of a parser that recurses per level; here it must
  // come through unchanged.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // 1E2 must not turn into 100, missing or null arguments become {}, and a bare 5 passes because
  // their shape is not judged here.
  struct Case {
    std::string message;
    std::string cmd;
    std::string args;
  } cases[] = {
      {R"({"cmd":"start_command","args":{"id":"a1","n":1E2}})", "start_command",
       R"({"id":"a1","n":1E2})"},
      {R"({"args":null,"cmd":"get_status"})", "get_status", "{}"},
      {R"({"cmd":"get_status","extra":[1]})", "get_status", "{}"},
      {R"({"cmd":"x","args":5})", "x", "5"},
      {R"({"cmd":"get_status","args":{"id":)" + deep + "}}", "get_status",
       R"({"id":)" + deep + "}"},
  };
  for (const Case& c : cases) {
    // The nested message is over 200,000 characters long, so the trace is cut.
    SCOPED_TRACE(c.message.substr(0, 60));
    auto call = parse_page_call(c.message);
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(call->cmd, c.cmd);
    EXPECT_EQ(call->args_json, c.args);
  }
}

TEST(PageCall, SaysWhatIsWrongWithABadCall) {
  // The lone \xE9 byte is not valid UTF-8 and gets the same message as a missing name.
  struct Case {
    std::string message;
    std::string_view error;
  } cases[] = {
      {"", "A bridge call needs a command name"},
      {"[]", "A bridge call needs a command name"},
      {R"({"args":{}})", "A bridge call needs a command name"},
      {R"({"cmd":5})", "A bridge call needs a command name"},
      {"{\"cmd\":\"caf\xE9\"}", "A bridge call needs a command name"},
      {R"({"cmd":"x","args":[)", "EOF while parsing a list"},
      {R"({"cmd":"x","cmd":"y"})", "duplicate field `cmd`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto call = parse_page_call(c.message);
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error().message, c.error);
  }
}

}  // namespace
}  // namespace ostrel::desktop
