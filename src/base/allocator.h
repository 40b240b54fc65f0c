// Tuning of the C library's allocator for a long-running process with many threads.
#pragma once

namespace ostrel::base {

// At most two allocator arenas, however many threads run (glibc would otherwise give many of the
// per-run threads an arena of its own, each keeping freed memory), and blocks of 64 KiB and more
// (the command logs' text rings, an output reader's buffer while output flows) mapped on their
// own, so that they go back to the system when freed. Call once at the start of main; a no-op where
// the allocator has no such settings.
void tune_allocator();

// Gives the pages of freed blocks back to the system, those between blocks in use too (by itself
// the allocator only gives back the end of its heap). It walks every free block: call it after
// much was freed at once, not after each block.
void release_free_memory();

}  // namespace ostrel::base
