// Encodings of the launch lines: UTF-16LE and Base64, for PowerShell's -EncodedCommand.
// (Trimming is base/unicode.h, decoding base/utf8.h.)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::runner::text {

// The text as UTF-16 little-endian bytes; invalid UTF-8 becomes U+FFFD by base/utf8.h's rule.
std::string to_utf16le(std::string_view utf8);

std::string base64(std::string_view bytes);

}  // namespace ostrel::runner::text
