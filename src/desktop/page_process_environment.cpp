#include "desktop/page_process_environment.h"

#include <glib.h>

#include <array>
#include <utility>

namespace ostrel::desktop {

namespace {

// At rest with the window shown, the page changes a few texts a second, and these are the costs
// that then remain (bench/desktop_idle.sh):
// - WebKit's own allocator keeps a thread awake, scavenging about ten times a second, for as long
//   as anything allocates at all; the C library's allocator has no such thread. Its hardening is
//   against hostile web content, and this view shows only the app's own page.
// - The page's script heap is a few megabytes: one marker thread collects it as fast as eight,
//   without waking seven more for each collection.
constexpr std::array<std::pair<const char*, const char*>, 2> kSettings{{
    {"Malloc", "1"},
    {"JSC_numberOfGCMarkers", "1"},
}};

std::array<bool, kSettings.size()> set_by_us{};

}  // namespace

void set_page_process_environment() {
  for (size_t i = 0; i < kSettings.size(); ++i) {
    const auto& [name, value] = kSettings[i];
    if (g_getenv(name) == nullptr)
      set_by_us[i] = g_setenv(name, value, FALSE);
  }
}

void clear_page_process_environment() {
  for (size_t i = 0; i < kSettings.size(); ++i) {
    if (std::exchange(set_by_us[i], false))
      g_unsetenv(kSettings[i].first);
  }
}

}  // namespace ostrel::desktop
