/*
 * Feeds literal lines to parse_call_line and compares the parsed call, or the error message, with
 * exact text. A call carries its id and args as JSON text, not as parsed values, so plain string
 * comparison shows whether anything was rewritten. The last test goes the other way and checks the
 * reply and event lines that are built for the caller.
 */
#include "bridge/stdio_protocol.h"

#include <gtest/gtest.h>

namespace ostrel::bridge {
namespace {

TEST(StdioProtocol, ReadsCallLines) {
  auto call = parse_call_line(R"({"id": {"n": [1, 2]}, "cmd": "save_command", "args": {"a": 1}})");
  ASSERT_TRUE(call) << call.error().message;
  EXPECT_EQ(call->id_json, R"({"n": [1, 2]})");
  EXPECT_EQ(call->cmd, "save_command");
  EXPECT_EQ(call->args_json, R"({"a": 1})");

  // Keys may come in any order, an unknown key is ignored, and absent args read as an empty
  // object.
  auto bare = parse_call_line(R"({"cmd":"get_commands","id":"x","extra":true})");
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_EQ(bare->id_json, R"("x")");
  EXPECT_EQ(bare->args_json, "{}");

  // A null id counts as present; only a line without the key fails with "missing field `id`".
  auto null_id = parse_call_line(R"({"id":null,"cmd":"get_commands"})");
  ASSERT_TRUE(null_id);
  EXPECT_EQ(null_id->id_json, "null");
}

// The id comes back as the caller wrote it: no rounding, reordering or re-spelling.
TEST(StdioProtocol, KeepsTheIdsTextExactly) {
  // 128 levels is the deepest nesting accepted; the next test shows 129 refused.
  const std::string deep_but_allowed = std::string(128, '[') + std::string(128, ']');
  for (std::string id :
       {std::string("123456789012345678901234567890"), std::string(R"({"b":1,"a":2})"),
        std::string("1E2"), std::string("-0.0"), std::string(R"("\u00e9\ud83d\ude00")"),
        std::string("1e-400"), deep_but_allowed}) {
    SCOPED_TRACE(id);
    // The blanks around the id must not end up in id_json.
    auto call = parse_call_line(R"({"cmd":"get_status","id":  )" + id + " }");
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(call->id_json, id);
  }
}

TEST(StdioProtocol, RefusesIdsThatStrictReadersRefuse) {
  constexpr std::string_view kNotStrict =
      "The id is not strict JSON: it holds a number out of range or a lone surrogate escape";
  constexpr std::string_view kTooDeep = "The id is nested deeper than 128 levels";
  // 1e400 is beyond the largest double, about 1.8e308, while 1e-400 in the test above only
  // underflows and is accepted.
  struct Case {
    std::string id;
    std::string_view message;
  } cases[] = {
      {"1e400", kNotStrict},
      {"[-1e400]", kNotStrict},
      {R"("\ud800")", kNotStrict},
      {R"({"k":"\udc00x"})", kNotStrict},
      {std::string(129, '[') + std::string(129, ']'), kTooDeep},
      {std::string(100000, '[') + std::string(100000, ']'), kTooDeep},
  };
  for (const Case& c : cases) {
    // The longest id has 200000 characters, so the trace shows just its start.
    SCOPED_TRACE(c.id.substr(0, 20));
    auto call = parse_call_line(R"({"cmd":"get_status","id":)" + c.id + "}");
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error().message, c.message);
  }
}

TEST(StdioProtocol, SaysWhatIsWrongWithABadLine) {
  // Columns count bytes from 1: in the trailing characters case the call object fills columns 1 to
  // 18, a blank is 19 and the second object starts at 20. A missing field has no position in its
  // message.
  struct Case {
    std::string line;
    std::string_view message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"hello", "expected value at line 1 column 1"},
      {"[1]", "invalid type: sequence, expected a call object at line 1 column 0"},
      {R"({"id":1,"cmd":"x"} {})", "trailing characters at line 1 column 20"},
      {R"({"id":1})", "missing field `cmd`"},
      {R"({"cmd":"get_commands"})", "missing field `id`"},
      {R"({"id":1,"cmd":5})", "invalid type: integer `5`, expected a string at line 1 column 15"},
      {R"({"id":1,"cmd":"x","args":[]})",
       "invalid type: sequence, expected a map at line 1 column 25"},
      {R"({"id":1,"cmd":"x","cmd":"y"})", "duplicate field `cmd` at line 1 column 23"},
      {"{\"id\":1,\"cmd\":\"caf\xE9\"}", "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto call = parse_call_line(c.line);
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error().message, c.message);
  }
}

TEST(StdioProtocol, WritesCompactLines) {
  // The id and the payload go in as raw JSON, whereas the error text is escaped, so its newline
  // cannot split the line.
  EXPECT_EQ(ok_line("7", "[]"), R"({"id":7,"ok":[]})");
  EXPECT_EQ(err_line("null", "say \"no\"\n"), R"({"id":null,"err":"say \"no\"\n"})");
  EXPECT_EQ(event_line("commands", "[]"), R"({"event":"commands","payload":[]})");
}

}  // namespace
}  // namespace ostrel::bridge
