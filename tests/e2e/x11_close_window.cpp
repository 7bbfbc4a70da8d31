// Closes the top-level X11 window with the given name the way a window
// manager would: a WM_DELETE_WINDOW client message.
//   x11_close_window NAME
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

namespace {

// Searches depth first: a child's own name is tested before its subtree, and the first match ends
// the loop at each level. The recursion matters because a window manager may reparent a client
// into a frame window, leaving it deeper than the root's direct children. Returns 0 when nothing
// matches or a query fails.
Window find_named(Display* display, Window root, const char* name) {
  Window parent_unused, root_unused;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root_unused, &parent_unused, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* window_name = nullptr;
    if (XFetchName(display, children[i], &window_name) && window_name != nullptr) {
      if (std::strcmp(window_name, name) == 0) found = children[i];
      // XFetchName allocates the string, so it is released whether or not it matched.
      XFree(window_name);
    }
    if (found == 0) found = find_named(display, children[i], name);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s NAME\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  const Window window = find_named(display, DefaultRootWindow(display), argv[1]);
  if (window == 0) {
    std::fprintf(stderr, "no window named %s\n", argv[1]);
    XCloseDisplay(display);
    return 1;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // With format 32, Xlib takes the payload from data.l, one long per 32-bit item.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers to the client that created the window, whatever
  // events it selected.
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return 0;
}
