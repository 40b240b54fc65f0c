// Unicode helpers for user text: the White_Space property and trimming by it. (Checking,
// decoding and counting UTF-8 are base/utf8.h.)
//
// Every function takes valid UTF-8 (check input from outside with is_valid_utf8 first). Pure
// functions, safe from any thread.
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

}  // namespace ostrel::base
