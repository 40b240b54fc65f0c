// desktop_screenshot OUT.png: saves the whole X screen, for looking at the window in tests.
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: desktop_screenshot OUT.png\n");
    return 2;
  }
  // gtk_init_check returns false when there is no display, where gtk_init would end the program
  // itself, so the message and exit code 1 are set here.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "desktop_screenshot: no display\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  int width = gdk_window_get_width(root), height = gdk_window_get_height(root);
  g_autoptr(GdkPixbuf) shot = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
  g_autoptr(GError) error = nullptr;
  // A failed capture skips the save and leaves error null, so the message is then just "failed".
  if (shot == nullptr || !gdk_pixbuf_save(shot, argv[1], "png", &error, nullptr)) {
    std::fprintf(stderr, "desktop_screenshot: %s\n", error != nullptr ? error->message : "failed");
    return 1;
  }
  return 0;
}
