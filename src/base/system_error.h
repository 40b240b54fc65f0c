// The one place that turns an operating-system error number into user text:
// "{system description} (os error {n})", e.g. "Permission denied (os error 13)".
#pragma once

#include <string>

namespace ostrel::base {

// Text for errno (POSIX) or a GetLastError() code (Windows).
std::string system_error_text(int code);

// system_error_text(errno), read before anything can change errno.
std::string last_system_error_text();

}  // namespace ostrel::base
