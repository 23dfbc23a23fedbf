// SPDX-License-Identifier: MIT
// The X11 host's events, on the main thread: input that ends a full-screen run, a close, a window
// handed to us going away, sizes and places that change (noted for the desktop layer's settle
// rule), exposures; and the wait between them on the connection.
//
// Called from the desktop layer's wait (desktop_run.cpp) on the main thread: DispatchX11Events,
// PrepareX11Wait and FinishX11Wait around each poll, X11ChangeSettled once a change has been
// quiet for kSettleMs.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/x11/x11_host_state.h"
#include "shell/host_switch.h"

namespace x11host {

namespace {

// Returns 1 when the event ends the run. A new size is kept in host.newWidth/newHeight.
int HandleEvent(X11Host& host, const XEvent& event) {
  const bool fullScreen = host.mode == kDesktopFullScreen;
  switch (event.type) {
    case KeyPress:
      if (fullScreen) return 1;
      if (host.mode == kDesktopWindow) {
        XKeyEvent key = event.xkey;
        return XLookupKeysym(&key, 0) == XK_Escape ? 1 : 0;
      }
      return 0;
    case ButtonPress:
      return fullScreen ? 1 : 0;
    case MotionNotify:
      return fullScreen && CursorTravelCloses(host.startX, host.startY, event.xmotion.x_root,
                                              event.xmotion.y_root)
                 ? 1
                 : 0;
    case ClientMessage:
      return host.ownsWindow && static_cast<Atom>(event.xclient.data.l[0]) == host.deleteWindow ? 1
                                                                                                : 0;
    case DestroyNotify:
      if (event.xdestroywindow.window == host.window) {
        host.windowGone = 1;
        return 1;
      }
      return 0;
    case ReparentNotify:
    case ConfigureNotify: {
      if (host.mode == kDesktopWindow) {
        // Moved, resized or put in a frame by the window manager, or only restacked: where the
        // window lies is looked up once the burst is over.
        if (event.xany.window == host.window) host.placeUnsure = 1;
        return 0;
      }
      if (event.type != ConfigureNotify) return 0;
      // The window handed to us, or the root under our full-screen window (the screen's size).
      const bool followed = host.ownsWindow ? fullScreen && event.xconfigure.window != host.window
                                            : event.xconfigure.window == host.window;
      if (followed) {
        host.newWidth = event.xconfigure.width;
        host.newHeight = event.xconfigure.height;
      }
      return 0;
    }
    case Expose:
      if (event.xexpose.count == 0) Repaint(host);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

int SizeChanged(X11Host& host) {
  return host.newWidth != 0 && (host.newWidth != host.width || host.newHeight != host.height);
}

// --window: where our window lies on the root now and its size, into host.newX .. newHeight; 1
// when that is not where and what the run was made for.
int OwnPlaceChanged(X11Host& host) {
  XWindowAttributes attributes{};
  int x = 0, y = 0;
  Window child = None;
  if (!XGetWindowAttributes(host.display, host.window, &attributes) ||
      !XTranslateCoordinates(host.display, host.window, DefaultRootWindow(host.display), 0, 0, &x,
                             &y, &child))
    return 0;
  host.newX = x, host.newY = y;
  host.newWidth = attributes.width, host.newHeight = attributes.height;
  return x != host.onRootX || y != host.onRootY || SizeChanged(host);
}

int DispatchX11Events(void* context) {
  X11Host& host = *static_cast<X11Host*>(context);
  while (XPending(host.display) > 0) {
    XEvent event;
    XNextEvent(host.display, &event);
    if (HandleEvent(host, event)) return kEventsStop;
    // A resize comes as a burst of events: the run restarts once it has been quiet for a moment.
    if (host.placeUnsure || SizeChanged(host)) NoteDisplayChange(host.desktop);
  }
  return kEventsGoOn;
}

int PrepareX11Wait(void* context, pollfd* fd) {
  X11Host& host = *static_cast<X11Host*>(context);
  XFlush(host.display);
  *fd = pollfd{ConnectionNumber(host.display), POLLIN, 0};
  return 0;
}

int FinishX11Wait(void*, int) {
  return kEventsGoOn;  // XPending reads what came
}

int X11ChangeSettled(void* context) {
  X11Host& host = *static_cast<X11Host*>(context);
  if (host.placeUnsure) {
    host.placeUnsure = 0;
    if (OwnPlaceChanged(host)) return 1;
  }
  return SizeChanged(host);
}

}  // namespace x11host
