// A drag source for tests: drags a URI list from outside the program under
// test over the X11 window at the given desktop points and drops it at the
// last one (or leaves), speaking the XDND protocol the way a file manager
// does.
//
//   xdnd_drop [--leave] --at X,Y [--at X,Y ...] ITEM...
//
// An ITEM with "://" in it is sent as it is; any other is a file path and
// goes as a file:// URI. Prints one line per answer of the target
// ("status accept=1", "served text/uri-list", "finished success=1") and
// exits 0 when the target has finished the drop (or, with --leave, once
// the leave is sent), 3 when it refused the drop, 1 on any failure, with
// the reason on standard error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr long kVersion = 5;
constexpr auto kTimeout = std::chrono::seconds(10);

struct Options {
  std::vector<std::pair<int, int>> points;
  std::vector<std::string> items;
  bool leave = false;
};

struct Atoms {
  Atom aware, enter, position, status, leave, drop, finished, selection, copy, uri_list, targets, stamp;
};

Display* display = nullptr;
Atoms atoms{};
Window source = 0;
Window target = 0;
std::string uri_list;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "xdnd_drop: %s\n", what.c_str());
  std::exit(1);
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--leave") {
      options.leave = true;
    } else if (arg == "--at" && i + 1 < argc) {
      int x = 0, y = 0;
      if (std::sscanf(argv[++i], "%d,%d", &x, &y) != 2) return std::nullopt;
      options.points.emplace_back(x, y);
    } else {
      options.items.push_back(arg);
    }
  }
  if (options.points.empty() || options.items.empty()) return std::nullopt;
  return options;
}

std::string file_uri(const std::string& path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c) != nullptr) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

// The URI list's wire form: each URI ended by CR LF.
std::string make_uri_list(const std::vector<std::string>& items) {
  std::string list;
  for (const auto& item : items) list += (item.find("://") != std::string::npos ? item : file_uri(item)) + "\r\n";
  return list;
}

// A server time stamp: the time of a property change on our own window.
Time server_time() {
  XChangeProperty(display, source, atoms.stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  XWindowEvent(display, source, PropertyChangeMask, &event);
  return event.xproperty.time;
}

std::optional<long> xdnd_version(Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, atoms.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  std::optional<long> version;
  if (type == XA_ATOM && format == 32 && count == 1) version = static_cast<long>(*reinterpret_cast<Atom*>(data));
  if (data != nullptr) XFree(data);
  return version;
}

// The XDND-aware window under a desktop point: the topmost window that
// holds the point, followed down (through a window manager's frame) to
// the first that declares XdndAware.
Window aware_window_at(int x, int y) {
  const Window root = DefaultRootWindow(display);
  Window window = root;
  while (true) {
    if (window != root && xdnd_version(window)) return window;
    int tx = 0, ty = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, root, window, x, y, &tx, &ty, &child) || child == None) return None;
    window = child;
  }
}

void send(Atom type, long l1, long l2, long l3, long l4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(source);
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  if (XSendEvent(display, target, False, NoEventMask, &event) == 0) fail("cannot send a client message to the target");
  XFlush(display);
}

// Gives the target the URI list (or the one target we offer).
void serve(const XSelectionRequestEvent& request) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = None;
  const Atom property = request.property != None ? request.property : request.target;
  if (request.selection == atoms.selection && request.target == atoms.uri_list) {
    XChangeProperty(display, request.requestor, property, atoms.uri_list, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(uri_list.data()), static_cast<int>(uri_list.size()));
    reply.xselection.property = property;
    std::printf("served text/uri-list\n");
  } else if (request.selection == atoms.selection && request.target == atoms.targets) {
    const Atom offered[] = {atoms.targets, atoms.uri_list};
    XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered), 2);
    reply.xselection.property = property;
  } else {
    char* name = XGetAtomName(display, request.target);
    std::printf("refused target %s\n", name != nullptr ? name : "?");
    if (name != nullptr) XFree(name);
  }
  std::fflush(stdout);
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

// Waits for the target's client message `type`, serving selection
// requests meanwhile.
XClientMessageEvent wait_for(Atom type, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (true) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == SelectionRequest) {
        serve(event.xselectionrequest);
      } else if (event.type == ClientMessage && event.xclient.message_type == type &&
                 static_cast<Window>(event.xclient.data.l[0]) == target) {
        return event.xclient;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) fail(std::string("no ") + what + " from the target within 10 s");
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s [--leave] --at X,Y [--at X,Y ...] ITEM...\n", argv[0]);
    return 2;
  }
  display = XOpenDisplay(nullptr);
  if (display == nullptr) fail("cannot open the display");
  const char* names[] = {"XdndAware", "XdndEnter",    "XdndPosition",  "XdndStatus", "XdndLeave",
                         "XdndDrop",  "XdndFinished", "XdndSelection", "XdndActionCopy",
                         "text/uri-list", "TARGETS", "XDND_DROP_STAMP"};
  Atom found[std::size(names)];
  XInternAtoms(display, const_cast<char**>(names), static_cast<int>(std::size(names)), False, found);
  atoms = {found[0], found[1], found[2], found[3], found[4], found[5],
           found[6], found[7], found[8], found[9], found[10], found[11]};
  uri_list = make_uri_list(options->items);

  // Off screen, so that it is never the window under a point.
  source = XCreateSimpleWindow(display, DefaultRootWindow(display), -100, -100, 1, 1, 0, 0, 0);
  XSelectInput(display, source, PropertyChangeMask);
  const Time time = server_time();
  XSetSelectionOwner(display, atoms.selection, source, time);
  if (XGetSelectionOwner(display, atoms.selection) != source) fail("cannot own XdndSelection");

  const auto [first_x, first_y] = options->points.front();
  target = aware_window_at(first_x, first_y);
  if (target == None) {
    fail("no XdndAware window at " + std::to_string(first_x) + "," + std::to_string(first_y));
  }
  const long version = std::min(kVersion, *xdnd_version(target));
  if (version < 3) fail("the target speaks XDND version " + std::to_string(version) + ", below 3");

  send(atoms.enter, version << 24, static_cast<long>(atoms.uri_list), None, None);
  bool accepted = false;
  for (const auto& [x, y] : options->points) {
    if (aware_window_at(x, y) != target) fail("the point " + std::to_string(x) + "," + std::to_string(y) + " is off the target");
    // One position at a time: the next waits for the answer to this one.
    send(atoms.position, 0, (static_cast<long>(x) << 16) | y, static_cast<long>(time),
         static_cast<long>(atoms.copy));
    const XClientMessageEvent status = wait_for(atoms.status, "XdndStatus");
    accepted = (status.data.l[1] & 1) != 0;
    std::printf("status accept=%d\n", accepted ? 1 : 0);
    std::fflush(stdout);
  }
  if (options->leave || !accepted) {
    send(atoms.leave, 0, 0, 0, 0);
    XSync(display, False);
    std::printf("left\n");
    return options->leave ? 0 : 3;
  }
  send(atoms.drop, 0, static_cast<long>(time), 0, 0);
  const XClientMessageEvent finished = wait_for(atoms.finished, "XdndFinished");
  const bool success = version < 5 || (finished.data.l[1] & 1) != 0;
  std::printf("finished success=%d\n", success ? 1 : 0);
  XCloseDisplay(display);
  return success ? 0 : 3;
}
