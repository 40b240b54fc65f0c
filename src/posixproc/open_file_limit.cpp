/*
 * Raises this process's soft limit of open files to its hard limit, once, and hands back the soft
 * limit that stood before, or nothing when it could not be read.
 */
#include "posixproc/open_file_limit.h"

#include <sys/resource.h>

namespace ostrel::posixproc {

std::optional<std::uint64_t> raise_open_file_limit() {
  // A function-local static runs this once, even with concurrent first callers; a second run would
  // read the raised limit and lose the earlier one.
  static const std::optional<std::uint64_t> original = []() -> std::optional<std::uint64_t> {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
      return std::nullopt;
    std::uint64_t soft = limit.rlim_cur;
    if (limit.rlim_cur != limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Taken before the raise: with soft 1024 and hard 4096 this gives 1024, also when setrlimit
    // fails, since its result is not looked at.
    return soft;
  }();
  return original;
}

}  // namespace ostrel::posixproc
