// Small text helpers of the launch lines: UTF-8 decoding, Unicode White_Space trimming and
// UTF-16LE encoding. Invalid UTF-8 is read as U+FFFD, one byte at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::runner::text {

// Decodes the scalar at `pos` and advances `pos` past it.
char32_t decode_utf8(std::string_view s, std::size_t& pos);

// The White_Space property of Unicode.
bool is_white_space(char32_t c);

std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::string_view trim(std::string_view s);

// The text as UTF-16 little-endian bytes.
std::string to_utf16le(std::string_view utf8);

std::string base64(std::string_view bytes);

}  // namespace ostrel::runner::text
