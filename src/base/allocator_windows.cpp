#include "base/allocator.h"

namespace ostrel::base {

void tune_allocator() {}

}  // namespace ostrel::base
