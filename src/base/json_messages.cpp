/*
 * Builds the variable parts of the reader's messages. Quoted text is walked one code point at a
 * time, each either escaped or copied, and numbers are rewritten from scientific form into plain
 * decimals.
 */
#include "base/json_messages.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/utf8.h"

namespace ostrel::base {
namespace {

// Characters that the messages show as \u{…} escapes: controls, format characters, separators
// other than the plain space, private use, and the common combining marks. An approximation of
// Unicode's printable characters, which only matters for strange text quoted in a message.
bool shown_escaped(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD)
    return true;
  if ((c >= 0x300 && c <= 0x36F) || (c >= 0x483 && c <= 0x489) || (c >= 0x1AB0 && c <= 0x1AFF) ||
      (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
      (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
      (c >= 0xE0100 && c <= 0xE01EF))
    return true;
  if ((c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x180E ||
      c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
      (c >= 0x205F && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0x3000 || c == 0xFEFF ||
      (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F))
    return true;
  // The last test matches the two final code points of every plane, such as U+FFFE and U+1FFFF,
  // because the mask drops the plane and the lowest bit.
  return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000 || (c & 0xFFFE) == 0xFFFE;
}

}  // namespace

namespace json_messages {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    // next_code_point moves i past the character, so start to i spans its source bytes, which the
    // default case copies unchanged.
    std::size_t start = i;
    char32_t c = next_code_point(text, i);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (shown_escaped(c)) {
          char hex[16];
          auto r = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(c), 16);
          out += "\\u{";
          out.append(hex, r.ptr);
          out += '}';
        } else {
          out.append(text.substr(start, i - start));
        }
    }
  }
  out += '"';
  return out;
}

std::string with_code(std::string_view what, std::string_view value) {
  std::string out(what);
  out += " `";
  out += value;
  out += '`';
  return out;
}

}  // namespace json_messages

std::string json_number_text(double value) {
  // Both zeros compare equal to 0, so only the sign bit tells "-0" from "0".
  if (value == 0)
    return std::signbit(value) ? "-0" : "0";
  if (!std::isfinite(value))
    return std::isnan(value) ? "NaN" : value < 0 ? "-inf" : "inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));  // [-]d[.ddd]e±XX
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.')
      digits += c;
  }
  int exp = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars accepts a minus sign but not a plus, so the plus in "e+03" has to go first.
  if (exp_text.front() == '+')
    exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  int n = static_cast<int>(digits.size());
  // No digit falls after the point: 1500 is 1.5e+03, so digits "15" with exp 3 get 3 - 1 = 2
  // zeros.
  if (exp >= n - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exp - (n - 1)), '0');
  } else if (exp >= 0) {
    // The point falls among the digits: 12.5 is 1.25e+01, so exp 1 puts two digits before it.
    out += digits.substr(0, static_cast<std::size_t>(exp + 1));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exp + 1));
  } else {
    out += "0.";
    // 0.001 is 1e-03, so exp -3 gives two zeros between the point and the digit.
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
  }
  return out;
}

}  // namespace ostrel::base
