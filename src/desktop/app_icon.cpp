#include "desktop/app_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

extern "C" void ostrel_register_resource(void);

namespace ostrel::desktop {

void register_embedded_resources() {
  static bool done = false;
  if (!done)
    ostrel_register_resource();
  done = true;
}

GdkPixbuf* app_icon_pixbuf(int size) {
  register_embedded_resources();
  g_autoptr(GError) error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_resource_at_scale("/com/talvena/ostrel/icons/app.svg",
                                                            size, size, TRUE, &error);
  if (pixbuf == nullptr)
    g_warning("the application icon cannot be drawn: %s", error->message);
  return pixbuf;
}

std::vector<uint8_t> app_icon_argb(int size) {
  g_autoptr(GdkPixbuf) pixbuf = app_icon_pixbuf(size);
  if (pixbuf == nullptr || !gdk_pixbuf_get_has_alpha(pixbuf) ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4) {
    return {};
  }
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    const guint8* row = pixels + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guint8* p = row + x * 4;  // R G B A, not premultiplied
      out.insert(out.end(), {p[3], p[0], p[1], p[2]});
    }
  }
  return out;
}

}  // namespace ostrel::desktop
