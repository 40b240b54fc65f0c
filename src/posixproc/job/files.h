// Whole small files (/proc entries, cgroup control files) read and written in plain system calls.
#pragma once

#include <sys/types.h>

#include "posixproc/job/list.h"

namespace ostrel::posixproc::job {

// The whole file into `out`, followed by a NUL that size() does not count. False when it cannot
// be opened (errno tells why); `out` is then empty.
bool read_small_file(const char* path, List<char>& out);

// Writes `text` in one write; true when all of it was taken.
bool write_small_file(const char* path, const char* text);

// The decimal numbers of `text`, separated by blanks or lines (cgroup.procs, a children file).
void read_numbers(const char* text, List<pid_t>& out);

}  // namespace ostrel::posixproc::job
