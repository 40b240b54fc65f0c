// desktop_xtool: what the desktop tests and scripts ask of the X server.
//   desktop_xtool screenshot OUT.png         the whole screen as PNG
//   desktop_xtool wait-window TYPE [SECONDS]  until a shown window of that _NET_WM_WINDOW_TYPE
//                                             ("dialog", "popup_menu") exists; exit 1 on time-out
//   desktop_xtool wait-gone TYPE [SECONDS]    until no such window is shown
//   desktop_xtool move-window TITLE X Y       moves the largest shown window of that title
//   desktop_xtool keys KEY...                 presses and releases each key (X keysym names:
//                                             Down, Return, Escape) through XTEST
//   desktop_xtool clipboard                   prints the clipboard's text
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int screenshot(const char* out) {
  GdkWindow* root = gdk_get_default_root_window();
  int width = gdk_window_get_width(root), height = gdk_window_get_height(root);
  g_autoptr(GdkPixbuf) shot = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
  g_autoptr(GError) error = nullptr;
  // When the capture itself fails, nothing is saved and error stays null, hence the fallback text.
  if (shot == nullptr || !gdk_pixbuf_save(shot, out, "png", &error, nullptr)) {
    std::fprintf(stderr, "desktop_xtool: %s\n", error != nullptr ? error->message : "failed");
    return 1;
  }
  return 0;
}

// Looks only at direct children of the root window. A window can list several types, and one match
// among them is enough.
bool has_shown_window_of_type(Display* d, Atom wanted) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned n = 0;
  bool found = false;
  // The root is passed in and also written back by the call; the child list is allocated by Xlib
  // and has to be freed with XFree.
  if (XQueryTree(d, root, &root, &parent, &children, &n) == 0)
    return false;
  Atom type_atom = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    // IsViewable means that the window and all its ancestors are mapped, so windows that exist but
    // are hidden don't count.
    if (XGetWindowAttributes(d, children[i], &a) == 0 || a.map_state != IsViewable)
      continue;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so at most 8 atoms are read. A window without the property
    // still gives Success, but with no data.
    if (XGetWindowProperty(d, children[i], type_atom, 0, 8, False, XA_ATOM, &type, &format, &items,
                           &after, &data) == Success &&
        data != nullptr) {
      // Xlib hands out 32-bit property items as an array of longs, which is why the bytes can be
      // read as Atom values.
      auto* atoms = reinterpret_cast<Atom*>(data);
      for (unsigned long k = 0; k < items; ++k)
        found = found || atoms[k] == wanted;
    }
    if (data != nullptr)
      XFree(data);
  }
  if (children != nullptr)
    XFree(children);
  return found;
}

// Serves both waits: it polls until the presence of such a window equals shown. The type is
// upper-cased first, so "popup_menu" becomes _NET_WM_WINDOW_TYPE_POPUP_MENU.
int wait_window(const char* kind, double seconds, bool shown) {
  Display* d = gdk_x11_get_default_xdisplay();
  std::string name = std::string("_NET_WM_WINDOW_TYPE_") + kind;
  for (char& c : name)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // False creates the atom if no client has named it yet, so the wait can begin before the first
  // such window exists.
  Atom wanted = XInternAtom(d, name.c_str(), False);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (has_shown_window_of_type(d, wanted) != shown) {
    // The time is checked only after a look at the windows, so even a limit of 0 seconds gets one
    // look.
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "desktop_xtool: %s %s window\n", shown ? "no" : "still a", kind);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The window is mapped; let it take its grab or focus before keys come.
  if (shown)
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return 0;
}

int move_window(const char* title, int x, int y) {
  Display* d = gdk_x11_get_default_xdisplay();
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &n) == 0)
    return 1;
  Window best = 0;
  int best_area = 0;
  for (unsigned i = 0; i < n; ++i) {
    char* name = nullptr;
    XWindowAttributes a;
    if (XFetchName(d, children[i], &name) == 0 || name == nullptr)
      continue;
    bool titled = std::strcmp(name, title) == 0;
    XFree(name);
    // Starting from area 0 with a strict comparison, a window without area is never chosen, and of
    // two equally large ones the first listed is kept.
    if (titled && XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable &&
        a.width * a.height > best_area) {
      best = children[i];
      best_area = a.width * a.height;
    }
  }
  if (children != nullptr)
    XFree(children);
  if (best == 0) {
    std::fprintf(stderr, "desktop_xtool: no shown window titled %s\n", title);
    return 1;
  }
  XMoveWindow(d, best, x, y);
  // XMoveWindow only queues the request; without the sync the program could exit before it reaches
  // the server.
  XSync(d, False);
  return 0;
}

// Keys are sent one by one, so an unknown name stops the run after the keys before it have already
// been pressed.
int keys(int count, char** names) {
  Display* d = gdk_x11_get_default_xdisplay();
  for (int i = 0; i < count; ++i) {
    KeySym sym = XStringToKeysym(names[i]);
    // XKeysymToKeycode gives 0 for a keysym that no key carries, so 0 covers both a bad name and a
    // key missing from the layout. No modifier is pressed along with it: "A" sends the same key as
    // "a".
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0) {
      std::fprintf(stderr, "desktop_xtool: unknown key %s\n", names[i]);
      return 2;
    }
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  return 0;
}

int clipboard() {
  // Runs the GTK main loop until the clipboard's owner answers; null means that there was no text
  // to get. The text is printed without an added newline.
  g_autofree char* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (text == nullptr)
    return 1;
  std::fputs(text, stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a command the display is not even tried. gtk_init_check also removes the options GTK
  // understands from argv, so the counts below see only what is left.
  if (argc < 2 || !gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr,
                 "usage: desktop_xtool screenshot OUT.png | wait-window TYPE [SECONDS] | "
                 "keys KEY... (needs a display)\n");
    return 2;
  }
  std::string cmd = argv[1];
  if (cmd == "screenshot" && argc == 3)
    return screenshot(argv[2]);
  // The limit defaults to 30 seconds. atof gives 0 for text that is not a number, which means a
  // single look.
  if ((cmd == "wait-window" || cmd == "wait-gone") && argc >= 3)
    return wait_window(argv[2], argc > 3 ? atof(argv[3]) : 30, cmd == "wait-window");
  if (cmd == "keys")
    return keys(argc - 2, argv + 2);
  if (cmd == "move-window" && argc == 5)
    return move_window(argv[2], atoi(argv[3]), atoi(argv[4]));
  if (cmd == "clipboard")
    return clipboard();
  // A known command with an argument count that does not fit ends here too.
  std::fprintf(stderr, "desktop_xtool: unknown command %s\n", cmd.c_str());
  return 2;
}
