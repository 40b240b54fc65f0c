/*
 * Checks how the text of a ready condition becomes a kind with a port or a pattern, and which
 * message malformed text gets. Accepted text is compared as a whole ReadyWhen, so the field a form
 * does not use must stay 0 or empty.
 */
#include "catalogue/ready_when.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::catalogue {
namespace {

TEST(ReadyWhen, ReadsTheThreeForms) {
  using Kind = ReadyWhen::Kind;
  // Spaces around a port number are accepted. Only the leading prefix selects the form, so
  // "line:port:80" is a pattern, not a port.
  struct Case {
    std::string text;
    ReadyWhen expected;
  } cases[] = {
      {"", {Kind::after_start, 0, ""}},
      {"port:5432", {Kind::port, 5432, ""}},
      {"port: 1 ", {Kind::port, 1, ""}},
      {"port:65535", {Kind::port, 65535, ""}},
      {"line:ready in \\d+ ms", {Kind::line, 0, "ready in \\d+ ms"}},
      {"line:port:80", {Kind::line, 0, "port:80"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto ready = parse_ready_when(c.text);
    ASSERT_TRUE(ready) << ready.error().message;
    EXPECT_EQ(*ready, c.expected);
  }
}

TEST(ReadyWhen, RefusesMalformedTextWithAClearMessage) {
  // Shared by values out of range, missing or not purely digits, and by a number too large for 64
  // bits, which is refused rather than wrapped.
  const std::string bad_port = "Ready when: the port must be a number from 1 to 65535";
  struct Case {
    std::string text;
    // Only the start is compared, because the detail after the parenthesis may vary between
    // standard libraries.
    std::string message_start;
  } cases[] = {
      {"port:0", bad_port},
      {"port:65536", bad_port},
      {"port:", bad_port},
      {"port:80a", bad_port},
      {"port:-1", bad_port},
      {"port:99999999999999999999", bad_port},
      {"line:", "Ready when: the output line pattern is empty"},
      {"line:(unclosed", "Ready when: the output line pattern is not a valid regular expression ("},
      {"line:[a-", "Ready when: the output line pattern is not a valid regular expression ("},
      {"5432", "Ready when must be \"port:{number}\" or \"line:{pattern}\""},
      {"Port:5432", "Ready when must be \"port:{number}\" or \"line:{pattern}\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto ready = parse_ready_when(c.text);
    ASSERT_FALSE(ready);
    EXPECT_TRUE(ready.error().message.starts_with(c.message_start)) << ready.error().message;
    EXPECT_EQ(check_ready_when(c.text).error().message, ready.error().message);
  }
}

}  // namespace
}  // namespace ostrel::catalogue
