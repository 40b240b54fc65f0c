// start_detached: runs a callable on a thread of its own that nobody joins.
//
// The thread runs the callable only once it has been detached. With the thread library of the
// Windows build (winpthreads), a thread that ends before its creator has detached it can corrupt
// the library's records of threads: a later thread then runs another thread's callable, or none
// at all, or crashes. Readers and watchers that end at once (a run that is already over) did.
//
// Thread safety: may be called from any thread.
#pragma once

#include <functional>

namespace ostrel::base {

// Throws std::system_error, as std::thread does, when no thread can be made.
void start_detached(std::move_only_function<void()> body);

}  // namespace ostrel::base
