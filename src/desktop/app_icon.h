// The application's own icon (resources/com.talvena.ostrel.svg, embedded), for the window,
// the tray and the GtkStatusIcon fallback.
#pragma once

#include <cstdint>
#include <vector>

typedef struct _GdkPixbuf GdkPixbuf;

namespace ostrel::desktop {

// Registers the embedded page and icon; call once before anything reads them.
void register_embedded_resources();

// A new reference to the icon drawn at size × size, or null when it cannot be drawn.
GdkPixbuf* app_icon_pixbuf(int size);

// The icon as StatusNotifierItem wants it: ARGB32 pixels in network byte order.
std::vector<uint8_t> app_icon_argb(int size);

}  // namespace ostrel::desktop
