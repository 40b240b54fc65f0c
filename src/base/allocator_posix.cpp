/*
 * Hands tuning and trimming straight to glibc's mallopt and malloc_trim.
 */
#include <malloc.h>

#include "base/allocator.h"

namespace ostrel::base {

void tune_allocator() {
  ::mallopt(M_ARENA_MAX, 2);
  ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
}

void release_free_memory() {
  ::malloc_trim(0);
}

}  // namespace ostrel::base
