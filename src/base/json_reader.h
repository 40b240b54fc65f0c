// JsonReader: a strict recursive-descent reader of JSON text into typed values, with the exact
// messages users see when a catalogue file or a bridge argument is wrong.
//
// The reader walks the text once. Each read_* call consumes one value of the expected shape or
// fails with a message such as "invalid type: integer `5`, expected a string",
// "duplicate field `name`", "EOF while parsing a value" or "trailing characters". With
// JsonPlace::line_column every message ends with " at line L column C": L counts from 1, C is the
// number of bytes already consumed on that line (0 before its first byte).
//
// Example, reading {"id": "a", "ids": ["x"]} as a record:
//
//   JsonReader reader(text);
//   static constexpr std::string_view kFields[] = {"id", "ids"};
//   auto done = reader.read_struct("struct Args", kFields, [&](std::size_t field) { ... });
//   if (done) done = reader.finish();
//
// The text must be valid UTF-8 (see base/utf8.h); check input from outside first.
// A reader is a plain single-threaded cursor; create one per text.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ostrel::base {

enum class JsonPlace {
  omit,         // messages without a place (bridge arguments)
  line_column,  // messages end with " at line L column C" (files)
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text, JsonPlace place = JsonPlace::line_column);

  // A JSON string ("expected a string").
  Result<std::string> read_string();

  // true or false ("expected a boolean").
  Result<bool> read_bool();

  // An array whose elements are each read by `read_element` ("expected a sequence").
  Result<void> read_seq(const std::function<Result<void>()>& read_element);

  // An array of strings.
  Result<std::vector<std::string>> read_string_list();

  // A record with the named `fields`: an object whose keys may come in any order, each known key
  // read by `read_field(index into fields)`, unknown keys skipped with their values, a known key
  // given twice rejected with "duplicate field `key`". With `accept_array`, an array is read as
  // the record too, its elements filling the fields in order (missing ones keep their defaults),
  // which is what the reference reader of these files does. `expected` names the record in
  // messages, e.g. "struct CommandDef".
  Result<void> read_struct(std::string_view expected, std::span<const std::string_view> fields,
                           const std::function<Result<void>(std::size_t)>& read_field,
                           bool accept_array = true);

  // An object with any keys: `read_member(key)` is called after each key and its colon and must
  // read the value. A key given twice is passed twice. `expected` names it in messages ("a map").
  Result<void> read_object(std::string_view expected,
                           const std::function<Result<void>(std::string key)>& read_member);

  // Any one JSON value, checked and skipped; returns its text without surrounding white space.
  Result<std::string_view> read_raw();

  // Like read_raw, for a value that must be an object ("expected a map").
  Result<std::string_view> read_raw_object();

  // Only white space may follow ("trailing characters").
  Result<void> finish();

 private:
  struct Number;

  int peek_after_space();
  std::unexpected<Error> fail_at(std::size_t index, std::string_view message) const;
  std::unexpected<Error> fail_here(std::string_view message) const;
  std::unexpected<Error> fail_peek(std::string_view message) const;
  std::unexpected<Error> invalid_type(std::string_view expected);
  Result<void> expect_ident(std::string_view rest);
  Result<void> expect_start(char first, std::string_view expected);
  void skip_plain_string_bytes();
  Result<void> parse_string_body(std::string& out);
  Result<void> parse_escape(std::string& out);
  Result<void> skip_string_body();
  Result<char16_t> parse_hex4();
  Result<Number> parse_number(bool positive);
  Result<void> scan_fraction_and_exponent(std::string_view at_end);
  Result<void> skip_number();
  Result<void> skip_value();
  Result<void> finish_seq();
  Result<void> read_elements(std::size_t limit,
                             const std::function<Result<void>(std::size_t)>& read_element);
  Result<void> read_members(const std::function<Result<void>(const std::string&)>& check_key,
                            const std::function<Result<void>(std::string)>& read_value);

  std::string_view text_;
  JsonPlace place_;
  std::size_t pos_ = 0;
};

// Reads a whole text with `read` and checks that nothing but white space follows it.
template <typename T, typename F>
Result<T> read_json(std::string_view text, JsonPlace place, F&& read) {
  JsonReader reader(text, place);
  Result<T> value = read(reader);
  if (!value)
    return value;
  if (auto end = reader.finish(); !end)
    return std::unexpected(end.error());
  return value;
}

}  // namespace ostrel::base
