// The reader's behaviour beyond the reference cases (tests/catalogue/json_reader_cases_test.cpp):
// places after white space, skipped values, number texts in messages, raw values.
#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/json_messages.h"

namespace ostrel::base {
namespace {

// The position in this array is the index read_struct hands to the callback: 0 for a, 1 for b. The
// elements of ["x", true] are matched by the same positions.
constexpr std::array<std::string_view, 2> kFields = {"a", "b"};

// Reads {"a": string, "b": bool} and returns "a|b" or the message.
std::string read_record(std::string_view text, JsonPlace place = JsonPlace::line_column) {
  // These defaults stand for a field the text leaves out, so ["x"] gives "x|false" and not an
  // error.
  std::string a;
  bool b = false;
  // The bool result merely signals success; the values leave through a and b, captured by
  // reference.
  auto done = read_json<bool>(text, place, [&](JsonReader& r) -> Result<bool> {
    auto ok = r.read_struct("struct Rec", kFields, [&](std::size_t field) -> Result<void> {
      if (field == 0) {
        auto v = r.read_string();
        if (!v)
          return std::unexpected(v.error());
        a = *v;
      } else {
        auto v = r.read_bool();
        if (!v)
          return std::unexpected(v.error());
        b = *v;
      }
      return {};
    });
    if (!ok)
      return std::unexpected(ok.error());
    return true;
  });
  if (!done)
    return done.error().message;
  return a + "|" + (b ? "true" : "false");
}

TEST(JsonReaderRecord, ReadsFieldsAndPlacesErrors) {
  // Columns count bytes from 1. An unexpected byte is reported at its own column: in ["x", true,
  // 3] the 3 is byte 13. A type error points at the last byte read; é and ✓ take two and three
  // bytes, which puts that closing quote at column 17. In 0.01e-9223372036854775807, folding the
  // two decimals into the exponent would pass the 64-bit minimum, yet the result has to be 0.
  struct Case {
    std::string_view text;
    std::string_view outcome;
  } cases[] = {
      {R"({"b": true, "a": "x"})", "x|true"},
      {R"({"z": {"deep": [1, {"k": null}]}, "a": "x"})", "x|false"},
      {R"(["x", true])", "x|true"},
      {R"(["x"])", "x|false"},
      {R"(["x", true, 3])", "trailing characters at line 1 column 13"},
      {R"(["x",])", "trailing comma at line 1 column 6"},
      // A duplicate is reported past the white space that follows its key.
      {R"({"a": "x", "a"  : "y"})", "duplicate field `a` at line 1 column 16"},
      {"{\"a\": \"x\",\n  \"a\": \"y\"}", "duplicate field `a` at line 2 column 5"},
      {R"({"a" "x"})", "expected `:` at line 1 column 6"},
      {R"({"a": "x" "b": true})", "expected `,` or `}` at line 1 column 11"},
      {R"({"a": "x", })", "trailing comma at line 1 column 12"},
      {R"({,})", "key must be a string at line 1 column 2"},
      {R"({"b": tru})", "expected ident at line 1 column 10"},
      {R"({"b": tr)", "EOF while parsing a value at line 1 column 8"},
      {R"({"a": nul})", "expected ident at line 1 column 10"},
      {R"({"a": -})", "invalid number at line 1 column 8"},
      {R"({"a": 01})", "invalid number at line 1 column 8"},
      {R"({"a": 1.})", "invalid number at line 1 column 9"},
      {R"({"a": 1e})", "invalid number at line 1 column 9"},
      {R"({"a": 1e999})", "number out of range at line 1 column 11"},
      // Exponents at the very limit of a 64-bit integer.
      {R"({"a": 10e9223372036854775807})", "number out of range at line 1 column 28"},
      {R"({"a": 0.01e-9223372036854775807})",
       "invalid type: floating point `0`, expected a string at line 1 column 31"},
      {R"({"a": 1e-999})",
       "invalid type: floating point `0`, expected a string at line 1 column 12"},
      {R"({"a": -0})", "invalid type: floating point `-0`, expected a string at line 1 column 8"},
      {R"({"a": -9223372036854775808})",
       "invalid type: integer `-9223372036854775808`, expected a string at line 1 column 26"},
      {R"({"a": "\uDC00"})", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"({"a": "\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 19"},
      {R"({"a": "\u12G4"})", "invalid escape at line 1 column 13"},
      {R"({"b": "say \"hi\"\n"})",
       R"(invalid type: string "say \"hi\"\n", expected a boolean at line 1 column 20)"},
      {R"({"b": "tab\there\u0001"})",
       R"(invalid type: string "tab\there\u{1}", expected a boolean at line 1 column 23)"},
      {"{\"b\": \"caf\u00e9 \u2713\"}",
       "invalid type: string \"caf\u00e9 \u2713\", expected a boolean at line 1 column 17"},
      // Skipped values are checked too, with the reference's places.
      {R"({"z": [1,]})", "expected value at line 1 column 10"},
      {R"({"z": {"k": 1,}})", "key must be a string at line 1 column 15"},
      {R"({"z": [1 2]})", "expected `,` or `]` at line 1 column 10"},
      {R"({"z": "\q"})", "invalid escape at line 1 column 9"},
      {"{\"z\": \"a\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at "
       "line 1 column 8"},
      {R"({"z": 1e999, "a": "ok"})", "ok|false"},
      {R"({"z": "\uDC00", "a": "ok"})", "ok|false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(read_record(c.text), c.outcome);
  }
}

TEST(JsonReaderRecord, OmitsThePlaceWhenAsked) {
  EXPECT_EQ(read_record(R"({"a": 5})", JsonPlace::omit),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(read_record(R"({"a": "x", "a": "y"})", JsonPlace::omit), "duplicate field `a`");
}

TEST(JsonReaderSkip, DeepNestingInASkippedValueDoesNotExhaustTheStack) {
  // Recursion would need a stack frame for each of the 200000 open brackets. The field after them
  // shows that skipping stops at the matching bracket.
  std::string deep =
      R"({"z": )" + std::string(200000, '[') + std::string(200000, ']') + R"(, "a": "ok"})";
  EXPECT_EQ(read_record(deep), "ok|false");
}

TEST(JsonReaderRaw, ReturnsTheValueTextAndChecksIt) {
  // The spaces around the value are not part of the raw text, those inside it are kept, and
  // finish() accepts the two that remain.
  JsonReader reader(R"(  {"x": [1, 2.5e3, "s"]}  )");
  auto raw = reader.read_raw();
  ASSERT_TRUE(raw) << raw.error().message;
  EXPECT_EQ(*raw, R"({"x": [1, 2.5e3, "s"]})");
  EXPECT_TRUE(reader.finish());

  // The text ends inside the inner list, so the message names the list and not the object around
  // it.
  JsonReader bad(R"({"x": [1, 2)");
  auto broken = bad.read_raw();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "EOF while parsing a list at line 1 column 11");

  // Column 0 means that the kind of value was judged before any byte was consumed.
  JsonReader not_object("[1]");
  auto wrong = not_object.read_raw_object();
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "invalid type: sequence, expected a map at line 1 column 0");
}

TEST(JsonReaderObject, PassesEveryKeyInOrder) {
  std::string seen;
  auto done = read_json<bool>(
      R"({"k": 1, "\u006b": 2, "": 3})", JsonPlace::omit, [&](JsonReader& r) -> Result<bool> {
        auto ok = r.read_object("a map", [&](std::string key) -> Result<void> {
          seen += "<" + key + ">";
          // The callback has to consume the value, or the reader would not stand at the comma or
          // brace that comes next.
          auto value = r.read_raw();
          if (!value)
            return std::unexpected(value.error());
          return {};
        });
        if (!ok)
          return std::unexpected(ok.error());
        return true;
      });
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(seen, "<k><k><>");
}

TEST(JsonNumberText, ShortestDecimalWithoutExponent) {
  // The digits are the fewest that read back as the same double, padded with zeros in place of an
  // exponent: 2^64 needs 17 digits, then three zeros.
  struct Case {
    double value;
    std::string_view text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.5, "1.5"},
      {1e5, "100000"},
      {-1e-3, "-0.001"},
      {1e-7, "0.0000001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1000000000000000000000"},
      {18446744073709551616.0, "18446744073709552000"},
      {123.456, "123.456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(json_number_text(c.value), c.text);
  }
}

}  // namespace
}  // namespace ostrel::base
