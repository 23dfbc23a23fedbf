// SPDX-License-Identifier: MIT
// A window for the end-to-end tests to hand the saver, as xscreensaver would: made at the given
// place and size with no background, so it shows what the screen showed; prints its id and waits
// to be killed.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: x11_test_window X Y WIDTH HEIGHT\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;
  attributes.override_redirect = True;
  attributes.event_mask = StructureNotifyMask;
  Window window =
      XCreateWindow(display, DefaultRootWindow(display), std::atoi(argv[1]), std::atoi(argv[2]),
                    static_cast<unsigned>(std::atoi(argv[3])),
                    static_cast<unsigned>(std::atoi(argv[4])), 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWBackPixmap | CWOverrideRedirect | CWEventMask, &attributes);
  XMapWindow(display, window);
  XEvent event;
  do {
    XNextEvent(display, &event);
  } while (event.type != MapNotify);
  std::printf("%lu\n", window);
  std::fflush(stdout);
  for (;;) pause();
}
