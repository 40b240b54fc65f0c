// Compression of bytes that are kept for a while but rarely read, such as the log of a command
// that has gone quiet.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::base {

// A fast setting: callers compress under locks that output readers wait for. On Windows the
// bytes are kept as they are (no compressor in that build); decompress() undoes either.
std::string compress(std::string_view bytes);
std::string decompress(std::string_view packed);

}  // namespace ostrel::base
