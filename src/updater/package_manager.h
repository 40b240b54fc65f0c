// Whether the running program was installed by the system's package manager, which then also
// updates it: the app does not replace files that dpkg owns.
#pragma once

#include <filesystem>

namespace ostrel::updater {

// True when `program` (symbolic links followed) is <root>/usr/bin/<name> and dpkg's list of the
// ostrel package's files under <root>/var/lib/dpkg/info names /usr/bin/<name>. <root> is "/" for
// a normal install, a throw-away folder for `dpkg --root`.
bool installed_by_dpkg(const std::filesystem::path& program);

}  // namespace ostrel::updater
