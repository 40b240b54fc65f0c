// The path the user started ostrel by, for the start-at-login entry and the relaunch after an
// update: the AppImage ($APPIMAGE) when run from one, else argv[0] made absolute (looked up in
// PATH when it has no slash). Symbolic links are kept as they are, unlike /proc/self/exe, whose
// answer points into a mounted image or into a bundle folder that an update renames away.
#pragma once

#include <filesystem>
#include <string>

namespace ostrel::desktop {

// `appimage` is $APPIMAGE or null; `argv0` the program name as started. Falls back to the
// running executable when neither names an executable file.
std::filesystem::path started_program_path(const char* appimage, const std::string& argv0);

}  // namespace ostrel::desktop
