// The application's identity: the names it shows and registers itself under. (Its version is
// base/build_info.h.)
#pragma once

namespace ostrel::desktop {

inline constexpr const char* kProductName = "ostrel";
// Names the single-instance bus name, the default data folder and the autostart entry.
inline constexpr const char* kAppId = "com.talvena.ostrel";
inline constexpr const char* kTagline = "Store, run and watch your commands";

}  // namespace ostrel::desktop
