// The texts of the JSON reader's messages, and how values are shown inside them.
//
// Pure functions and constants, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::base {

namespace json_messages {

inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kUnexpectedEndOfHex = "unexpected end of hex escape";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kTrailingComma = "trailing comma";

// `text` in double quotes with the escapes the messages use: \" \\ \n \r \t \0 and \u{hex} for
// controls, format characters and other characters that do not print.
std::string quoted(std::string_view text);

// "{what} `{value}`", as in "integer `5`".
std::string with_code(std::string_view what, std::string_view value);

}  // namespace json_messages

// The shortest decimal text that reads back as `value`, never in exponent form ("100000",
// "-0.001"); the way numbers appear in the reader's messages.
std::string json_number_text(double value);

}  // namespace ostrel::base
