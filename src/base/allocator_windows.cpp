/*
 * Leaves the allocator's defaults alone; releasing memory uses the C runtime's _heapmin.
 */
#include <malloc.h>

#include "base/allocator.h"

namespace ostrel::base {

void tune_allocator() {}

void release_free_memory() {
  ::_heapmin();
}

}  // namespace ostrel::base
