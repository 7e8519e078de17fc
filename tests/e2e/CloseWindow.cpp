// tessaloom_close_window WINDOW-ID: asks a top-level window to close, as a
// window manager's close button does, by sending it WM_DELETE_WINDOW. Without
// a window manager (a bare Xvfb) nothing else sends it.
//
// Exit status: 0 sent, 1 the window does not take WM_DELETE_WINDOW or is gone,
// 2 bad arguments or no display.

#include <X11/Xlib.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool TakesDelete(Display* display, Window window, Atom deleteWindow) {
  Atom* protocols = nullptr;
  int count = 0;
  if (XGetWMProtocols(display, window, &protocols, &count) == 0)
    return false;
  bool found = false;
  for (int i = 0; i < count; ++i)
    found = found || protocols[i] == deleteWindow;
  XFree(protocols);
  return found;
}

// A window that has gone between the search and this call is reported, not
// fatal: the default handler would end the program without a word.
bool Failed = false;
int OnXError(Display*, XErrorEvent* error) {
  std::fprintf(stderr, "tessaloom_close_window: X error %d\n", error->error_code);
  Failed = true;
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessaloom_close_window WINDOW-ID\n");
    return 2;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long id = std::strtoul(argv[1], &end, 0);
  if (errno != 0 || end == argv[1] || *end != '\0' || id == 0) {
    std::fprintf(stderr, "tessaloom_close_window: not a window id: %s\n", argv[1]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "tessaloom_close_window: cannot open display %s\n", XDisplayName(nullptr));
    return 2;
  }
  XSetErrorHandler(OnXError);

  const Window window = static_cast<Window>(id);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  if (!TakesDelete(display, window, deleteWindow)) {
    std::fprintf(stderr, "tessaloom_close_window: window 0x%lx does not take WM_DELETE_WINDOW\n",
                 id);
    XCloseDisplay(display);
    return 1;
  }

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(deleteWindow);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  // The round trip makes any error of the send arrive before we judge it.
  XSync(display, False);
  XCloseDisplay(display);
  return Failed ? 1 : 0;
}
