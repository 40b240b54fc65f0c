// Unicode helpers for user text: trimming by the White_Space property, counting and cutting by
// code points, and UTF-8 validity.
//
// Every function takes UTF-8; the counting and cutting functions assume it is valid (check input
// from outside with is_valid_utf8 first). Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace ostrel::base {

// True for the characters with the Unicode White_Space property (tab, line feed, the ASCII and
// Unicode spaces, next line, line and paragraph separators).
bool is_white_space(char32_t c);

// `text` without leading and trailing White_Space characters; inner ones stay.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// The code point at `i` (a stray byte reads as itself), and `i` moved past it.
char32_t next_code_point(std::string_view text, std::size_t& i);

// The number of code points in `text`.
std::size_t count_code_points(std::string_view text);

// The first `n` code points of `text` (all of it when it has `n` or fewer).
std::string_view take_code_points(std::string_view text, std::size_t n);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace ostrel::base
