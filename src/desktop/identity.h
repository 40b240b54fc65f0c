// The application's identity: the names and numbers it shows and registers itself under.
#pragma once

namespace ostrel::desktop {

inline constexpr const char* kProductName = "ostrel";
inline constexpr const char* kVersion = "0.4.0";
// Names the single-instance bus name, the default data folder and the autostart entry.
inline constexpr const char* kAppId = "com.talvena.ostrel";
inline constexpr const char* kTagline = "Store, run and watch your commands";

}  // namespace ostrel::desktop
