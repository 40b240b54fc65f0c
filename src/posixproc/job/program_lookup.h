// Finding the program a command names, the way execvp does, on the command's own PATH. The host
// has the same search in posixproc/program_search.h; this one writes into a fixed buffer, as the
// job helper does without the C++ library.
#pragma once

#include "posixproc/job/path_text.h"

namespace ostrel::posixproc::job {

// 0 and the file execvp would run for `program` in `found`: a name with a slash as it is,
// otherwise the first regular executable file of that name in the ":"-separated folders of
// `path` (an empty entry is the current folder; "/bin:/usr/bin" when `path` is null). Otherwise
// the errno to report: EACCES when a file of that name exists but cannot be run, ENAMETOOLONG for
// a name with a slash too long for a path, else ENOENT.
int find_program(const char* program, const char* path, PathText& found);

}  // namespace ostrel::posixproc::job
