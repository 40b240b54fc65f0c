// Time in the core: whole milliseconds since the Unix epoch from the precise system clock.
#pragma once

#include <cstdint>

namespace ostrel::base {

std::int64_t now_ms();

}  // namespace ostrel::base
