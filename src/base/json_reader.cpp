#include "base/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "base/json_messages.h"
#include "base/utf8.h"

namespace ostrel::base {
namespace {

using namespace json_messages;

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit, or -1.
int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The power of ten of the first significant digit of a JSON number (2 for 345, -3 for 0.001e0,
// 399 for 1e399): enough to tell a number too large for a double from one too small.
long leading_power_of_ten(std::string_view number) {
  long exponent = 0;
  std::size_t e = number.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
      digits.remove_prefix(1);
    // Far beyond any double either way, and far enough from the limits of long that adding the
    // count of digits cannot overflow.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec ==
            std::errc::result_out_of_range ||
        exponent > std::numeric_limits<long>::max() / 2)
      exponent = std::numeric_limits<long>::max() / 2;
    if (negative)
      exponent = -exponent;
  }
  std::string_view mantissa = number.substr(0, e);
  if (!mantissa.empty() && mantissa.front() == '-')
    mantissa.remove_prefix(1);
  std::size_t dot = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, dot);
  if (whole != "0")
    return exponent + static_cast<long>(whole.size()) - 1;
  std::size_t significant = mantissa.find_first_not_of('0', dot + 1);
  return exponent - static_cast<long>(significant - dot);
}

}  // namespace

// A number as read: an unsigned or negative integer when it is one and fits, else a double.
struct JsonReader::Number {
  enum class Kind { unsigned_int, signed_int, floating } kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  std::string unexpected() const {
    switch (kind) {
      case Kind::unsigned_int:
        return with_code("integer", std::to_string(u));
      case Kind::signed_int:
        return with_code("integer", std::to_string(i));
      case Kind::floating:
        break;
    }
    return with_code("floating point", json_number_text(f));
  }
};

JsonReader::JsonReader(std::string_view text, JsonPlace place) : text_(text), place_(place) {}

int JsonReader::peek_after_space() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
      return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

std::unexpected<Error> JsonReader::fail_at(std::size_t index, std::string_view message) const {
  std::string text(message);
  if (place_ == JsonPlace::line_column) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < index; ++k) {
      if (text_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    text += " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
  }
  return fail(ErrorCode::invalid_argument, std::move(text));
}

// At the cursor: after the bytes consumed so far.
std::unexpected<Error> JsonReader::fail_here(std::string_view message) const {
  return fail_at(pos_, message);
}

// At the byte under the cursor, which was looked at but not consumed.
std::unexpected<Error> JsonReader::fail_peek(std::string_view message) const {
  return fail_at(std::min(text_.size(), pos_ + 1), message);
}

Result<void> JsonReader::expect_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size())
      return fail_here(kEofValue);
    if (text_[pos_++] != expected)
      return fail_here(kExpectedIdent);
  }
  return {};
}

// The value under the cursor does not have the expected type: consume it when it is a scalar
// and name what it is.
std::unexpected<Error> JsonReader::invalid_type(std::string_view expected) {
  int c = pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : 0;
  std::string found;
  if (c == 'n') {
    ++pos_;
    if (auto ok = expect_ident("ull"); !ok)
      return std::unexpected(ok.error());
    found = "null";
  } else if (c == 't' || c == 'f') {
    ++pos_;
    if (auto ok = expect_ident(c == 't' ? "rue" : "alse"); !ok)
      return std::unexpected(ok.error());
    found = c == 't' ? "boolean `true`" : "boolean `false`";
  } else if (c == '-' || is_digit(c)) {
    if (c == '-')
      ++pos_;
    auto number = parse_number(c != '-');
    if (!number)
      return std::unexpected(number.error());
    found = number->unexpected();
  } else if (c == '"') {
    ++pos_;
    std::string text;
    if (auto ok = parse_string_body(text); !ok)
      return std::unexpected(ok.error());
    found = "string " + quoted(text);
  } else if (c == '[') {
    found = "sequence";
  } else if (c == '{') {
    found = "map";
  } else {
    return fail_peek(kExpectedValue);
  }
  std::string message = "invalid type: " + found + ", expected ";
  message += expected;
  return fail_here(message);
}

Result<char16_t> JsonReader::parse_hex4() {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_here(kEofString);
  }
  unsigned value = 0;
  bool ok = true;
  for (std::size_t k = 0; k < 4; ++k) {
    int digit = hex_digit(text_[pos_ + k]);
    ok = ok && digit >= 0;
    value = value * 16 + static_cast<unsigned>(digit < 0 ? 0 : digit);
  }
  pos_ += 4;
  if (!ok)
    return fail_here(kInvalidEscape);
  return static_cast<char16_t>(value);
}

// After a backslash inside a string.
Result<void> JsonReader::parse_escape(std::string& out) {
  if (pos_ >= text_.size())
    return fail_here(kEofString);
  char c = text_[pos_++];
  switch (c) {
    case '"':
    case '\\':
    case '/':
      out += c;
      return {};
    case 'b':
      out += '\b';
      return {};
    case 'f':
      out += '\f';
      return {};
    case 'n':
      out += '\n';
      return {};
    case 'r':
      out += '\r';
      return {};
    case 't':
      out += '\t';
      return {};
    case 'u':
      break;
    default:
      return fail_here(kInvalidEscape);
  }
  auto unit = parse_hex4();
  if (!unit)
    return std::unexpected(unit.error());
  char32_t code = *unit;
  if (code >= 0xDC00 && code <= 0xDFFF)
    return fail_here(kLoneSurrogate);
  if (code >= 0xD800 && code <= 0xDBFF) {
    // A high surrogate must be followed by the escaped low one.
    for (char expected : {'\\', 'u'}) {
      if (pos_ >= text_.size())
        return fail_here(kEofString);
      if (text_[pos_++] != expected)
        return fail_here(kUnexpectedEndOfHex);
    }
    auto low = parse_hex4();
    if (!low)
      return std::unexpected(low.error());
    if (*low < 0xDC00 || *low > 0xDFFF)
      return fail_here(kLoneSurrogate);
    code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
  }
  append_utf8(out, code);
  return {};
}

// Inside a string: past the bytes that stand for themselves, up to a quote, a backslash or a
// control character.
void JsonReader::skip_plain_string_bytes() {
  while (pos_ < text_.size()) {
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"' || c == '\\' || c < 0x20)
      break;
    ++pos_;
  }
}

// After the opening quote: the decoded text up to and including the closing quote.
Result<void> JsonReader::parse_string_body(std::string& out) {
  while (true) {
    std::size_t start = pos_;
    skip_plain_string_bytes();
    out.append(text_.substr(start, pos_ - start));
    if (pos_ >= text_.size())
      return fail_here(kEofString);
    char c = text_[pos_++];
    if (c == '"')
      return {};
    if (c != '\\')
      return fail_here(kControlCharacter);
    if (auto ok = parse_escape(out); !ok)
      return ok;
  }
}

// Like parse_string_body, for a value that is skipped: escapes are only checked for their form,
// and a control character is reported before it rather than after it (as the reference does).
Result<void> JsonReader::skip_string_body() {
  while (true) {
    skip_plain_string_bytes();
    if (pos_ >= text_.size())
      return fail_here(kEofString);
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c != '\\')
      return fail_here(kControlCharacter);
    ++pos_;
    if (pos_ >= text_.size())
      return fail_here(kEofString);
    char e = text_[pos_++];
    if (e == 'u') {
      if (auto unit = parse_hex4(); !unit)
        return std::unexpected(unit.error());
    } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
      return fail_here(kInvalidEscape);
    }
  }
}

// The fraction and exponent of a number whose integer digits were consumed. `at_end` is the
// message when the text ends where a digit must come.
Result<void> JsonReader::scan_fraction_and_exponent(std::string_view at_end) {
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    std::size_t digits = 0;
    for (; pos_ < text_.size() && is_digit(text_[pos_]); ++pos_)
      ++digits;
    if (digits == 0)
      return fail_peek(pos_ < text_.size() ? kInvalidNumber : at_end);
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
      ++pos_;
    if (pos_ >= text_.size())
      return fail_here(at_end);
    if (!is_digit(text_[pos_++]))
      return fail_here(kInvalidNumber);
    while (pos_ < text_.size() && is_digit(text_[pos_]))
      ++pos_;
  }
  return {};
}

// A number; the cursor is on its first digit (after the minus sign of a negative one).
Result<JsonReader::Number> JsonReader::parse_number(bool positive) {
  std::size_t start = positive ? pos_ : pos_ - 1;
  if (pos_ >= text_.size())
    return fail_here(kEofValue);
  char first = text_[pos_++];
  if (!is_digit(first))
    return fail_here(kInvalidNumber);
  std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
  bool fits = true;
  if (first == '0') {
    if (pos_ < text_.size() && is_digit(text_[pos_]))
      return fail_peek(kInvalidNumber);
  } else {
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
      auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      if (fits && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
        fits = false;
      if (fits)
        significand = significand * 10 + digit;
      ++pos_;
    }
  }
  bool integral = fits && (pos_ >= text_.size() ||
                           (text_[pos_] != '.' && text_[pos_] != 'e' && text_[pos_] != 'E'));
  if (integral) {
    if (positive)
      return Number{Number::Kind::unsigned_int, significand};
    // Negative zero and values below the smallest integer become doubles.
    if (significand != 0 &&
        significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
      return Number{Number::Kind::signed_int, 0, static_cast<std::int64_t>(0 - significand)};
    return Number{Number::Kind::floating, 0, 0, -static_cast<double>(significand)};
  }
  if (auto ok = scan_fraction_and_exponent(kEofValue); !ok)
    return std::unexpected(ok.error());
  const char* begin = text_.data() + start;
  const char* end = text_.data() + pos_;
  double value = 0;
  auto r = std::from_chars(begin, end, value);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow is an error; underflow reads as zero.
    std::string_view number(begin, static_cast<std::size_t>(end - begin));
    if (leading_power_of_ten(number) > 0)
      return fail_here(kNumberOutOfRange);
    value = positive ? 0.0 : -0.0;
  }
  return Number{Number::Kind::floating, 0, 0, value};
}

// Checks the form of a number that is skipped; its value does not matter.
Result<void> JsonReader::skip_number() {
  if (text_[pos_] == '-')
    ++pos_;
  char first = pos_ < text_.size() ? text_[pos_] : '\0';
  if (pos_ < text_.size())
    ++pos_;
  if (first == '0') {
    if (pos_ < text_.size() && is_digit(text_[pos_]))
      return fail_peek(kInvalidNumber);
  } else if (is_digit(first)) {
    while (pos_ < text_.size() && is_digit(text_[pos_]))
      ++pos_;
  } else {
    return fail_here(kInvalidNumber);
  }
  // Unlike a number that is read, one that is skipped calls an early end an invalid number.
  return scan_fraction_and_exponent(kInvalidNumber);
}

// Skips one value of any shape. Iterative, so that deep nesting in a skipped value cannot
// exhaust the stack.
Result<void> JsonReader::skip_value() {
  std::vector<char> open;  // the enclosing '[' and '{'
  while (true) {
    int c = peek_after_space();
    bool opened = false;
    if (c < 0)
      return fail_peek(kEofValue);
    if (c == 'n' || c == 't' || c == 'f') {
      ++pos_;
      auto ok = expect_ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
      if (!ok)
        return ok;
    } else if (c == '-' || is_digit(c)) {
      if (auto ok = skip_number(); !ok)
        return ok;
    } else if (c == '"') {
      ++pos_;
      if (auto ok = skip_string_body(); !ok)
        return ok;
    } else if (c == '[' || c == '{') {
      ++pos_;
      open.push_back(static_cast<char>(c));
      opened = true;
    } else {
      return fail_peek(kExpectedValue);
    }
    // Close every container that ends here; stop at a comma or at the first value of a new one.
    bool accept_comma = !opened;
    while (!open.empty()) {
      char frame = open.back();
      int next = peek_after_space();
      if (next == ',' && accept_comma) {
        ++pos_;
        break;
      }
      bool closes = (next == ']' && frame == '[') || (next == '}' && frame == '{');
      if (!closes) {
        if (next < 0)
          return fail_peek(frame == '[' ? kEofList : kEofObject);
        if (accept_comma)
          return fail_peek(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
        break;
      }
      ++pos_;
      open.pop_back();
      accept_comma = true;
    }
    if (open.empty())
      return {};
    if (open.back() == '{') {
      int next = peek_after_space();
      if (next < 0)
        return fail_peek(kEofObject);
      if (next != '"')
        return fail_peek(kKeyMustBeString);
      ++pos_;
      if (auto ok = skip_string_body(); !ok)
        return ok;
      next = peek_after_space();
      if (next < 0)
        return fail_peek(kEofObject);
      if (next != ':')
        return fail_peek(kExpectedColon);
      ++pos_;
    }
  }
}

// The value under the cursor must begin with `first`; the cursor stays on it.
Result<void> JsonReader::expect_start(char first, std::string_view expected) {
  int c = peek_after_space();
  if (c < 0)
    return fail_peek(kEofValue);
  if (c != first)
    return invalid_type(expected);
  return {};
}

Result<std::string> JsonReader::read_string() {
  if (auto ok = expect_start('"', "a string"); !ok)
    return std::unexpected(ok.error());
  ++pos_;
  std::string out;
  if (auto ok = parse_string_body(out); !ok)
    return std::unexpected(ok.error());
  return out;
}

Result<bool> JsonReader::read_bool() {
  int c = peek_after_space();
  if (c < 0)
    return fail_peek(kEofValue);
  if (c != 't' && c != 'f')
    return invalid_type("a boolean");
  ++pos_;
  if (auto ok = expect_ident(c == 't' ? "rue" : "alse"); !ok)
    return std::unexpected(ok.error());
  return c == 't';
}

// After the elements of an array were read: its closing bracket.
Result<void> JsonReader::finish_seq() {
  int c = peek_after_space();
  if (c == ']') {
    ++pos_;
    return {};
  }
  if (c < 0)
    return fail_peek(kEofList);
  if (c == ',') {
    ++pos_;
    return fail_peek(peek_after_space() == ']' ? kTrailingComma : kTrailingCharacters);
  }
  return fail_peek(kTrailingCharacters);
}

// After the opening bracket: up to `limit` elements, each read by `read_element(its index)`, then
// the closing bracket.
Result<void> JsonReader::read_elements(
    std::size_t limit, const std::function<Result<void>(std::size_t)>& read_element) {
  for (std::size_t index = 0; index < limit; ++index) {
    int next = peek_after_space();
    if (next == ']')
      break;
    if (next < 0)
      return fail_peek(kEofList);
    if (index > 0) {
      if (next != ',')
        return fail_peek(kExpectedListCommaOrEnd);
      ++pos_;
      next = peek_after_space();
      if (next == ']')
        return fail_peek(kTrailingComma);
      if (next < 0)
        return fail_peek(kEofValue);
    }
    if (auto ok = read_element(index); !ok)
      return ok;
  }
  return finish_seq();
}

Result<void> JsonReader::read_seq(const std::function<Result<void>()>& read_element) {
  if (auto ok = expect_start('[', "a sequence"); !ok)
    return ok;
  ++pos_;
  return read_elements(std::numeric_limits<std::size_t>::max(),
                       [&](std::size_t) { return read_element(); });
}

Result<std::vector<std::string>> JsonReader::read_string_list() {
  std::vector<std::string> out;
  auto ok = read_seq([&]() -> Result<void> {
    auto item = read_string();
    if (!item)
      return std::unexpected(item.error());
    out.push_back(std::move(*item));
    return {};
  });
  if (!ok)
    return std::unexpected(ok.error());
  return out;
}

Result<void> JsonReader::read_struct(std::string_view expected,
                                     std::span<const std::string_view> fields,
                                     const std::function<Result<void>(std::size_t)>& read_field,
                                     bool accept_array) {
  int c = peek_after_space();
  if (c < 0)
    return fail_peek(kEofValue);
  if (c == '[' && accept_array) {
    ++pos_;
    return read_elements(fields.size(), read_field);
  }
  if (c != '{')
    return invalid_type(expected);
  ++pos_;
  auto index_of = [&](const std::string& key) {
    std::size_t field = 0;
    while (field < fields.size() && fields[field] != key)
      ++field;
    return field;
  };
  std::vector<bool> seen(fields.size(), false);
  return read_members(
      [&](const std::string& key) -> Result<void> {
        std::size_t field = index_of(key);
        if (field < fields.size() && seen[field]) {
          // Reported where the reference reports it: past any white space after the key.
          peek_after_space();
          return fail_here("duplicate field `" + key + "`");
        }
        return {};
      },
      [&](std::string key) -> Result<void> {
        std::size_t field = index_of(key);
        if (field == fields.size())
          return skip_value();
        seen[field] = true;
        return read_field(field);
      });
}

Result<void> JsonReader::read_members(
    const std::function<Result<void>(const std::string&)>& check_key,
    const std::function<Result<void>(std::string)>& read_value) {
  for (bool first = true;; first = false) {
    int next = peek_after_space();
    if (next == '}')
      break;
    if (next < 0)
      return fail_peek(kEofObject);
    if (!first) {
      if (next != ',')
        return fail_peek(kExpectedObjectCommaOrEnd);
      ++pos_;
      next = peek_after_space();
    }
    if (next == '}')
      return fail_peek(kTrailingComma);
    if (next < 0)
      return fail_peek(kEofValue);
    if (next != '"')
      return fail_peek(kKeyMustBeString);
    ++pos_;
    std::string key;
    if (auto ok = parse_string_body(key); !ok)
      return ok;
    if (check_key) {
      if (auto ok = check_key(key); !ok)
        return ok;
    }
    int colon = peek_after_space();
    if (colon < 0)
      return fail_peek(kEofObject);
    if (colon != ':')
      return fail_peek(kExpectedColon);
    ++pos_;
    if (auto ok = read_value(std::move(key)); !ok)
      return ok;
  }
  ++pos_;  // the closing brace
  return {};
}

Result<void> JsonReader::read_object(
    std::string_view expected, const std::function<Result<void>(std::string key)>& read_member) {
  if (auto ok = expect_start('{', expected); !ok)
    return ok;
  ++pos_;
  return read_members(nullptr, read_member);
}

Result<std::string_view> JsonReader::read_raw_object() {
  if (auto ok = expect_start('{', "a map"); !ok)
    return std::unexpected(ok.error());
  return read_raw();
}

Result<std::string_view> JsonReader::read_raw() {
  peek_after_space();
  std::size_t start = pos_;
  if (auto ok = skip_value(); !ok)
    return std::unexpected(ok.error());
  return text_.substr(start, pos_ - start);
}

Result<void> JsonReader::finish() {
  if (peek_after_space() >= 0)
    return fail_peek(kTrailingCharacters);
  return {};
}

}  // namespace ostrel::base
