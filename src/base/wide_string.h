// UTF-8 <-> UTF-16 for the Win32 wide-character calls. Windows only.
//
// Invalid input is never an error here: unpaired surrogates and broken UTF-8 sequences become
// U+FFFD, the way the system itself shows such names. Callers that must refuse invalid text
// (environment values) check with is_valid_utf16 first.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace ostrel::base {

std::wstring to_wide(std::string_view utf8);
std::string from_wide(std::wstring_view utf16);

// False when the text holds an unpaired surrogate.
bool is_valid_utf16(std::wstring_view utf16);

}  // namespace ostrel::base

#endif
