// Output that is not UTF-8: console programs write in the OEM code page by default.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::winproc {

// The bytes decoded from the OEM code page (CP_OEMCP) into UTF-8; none when they cannot be
// decoded, or hold nothing.
std::optional<std::string> decode_oem(std::string_view bytes);

}  // namespace ostrel::winproc
