// SPDX-License-Identifier: MIT
// The X11 host's window: our own (full screen or --window) or the one handed to us (-root,
// -window-id, XSCREENSAVER_WINDOW), its grabs and cursor, the in-memory display sized for it, and
// the presenter that puts frames on it. On the main thread only; the presenter's frames go out on
// the worker (x11_host.cpp's present).
//
// Called from x11_host.cpp on the main thread: LayOut (UseForeignWindow or UseOwnWindow, then
// MakePresenter and ShowOwnWindow), FollowNewSize (OpenSaverDisplay, MakePresenter, Repaint) and
// Release (ReleaseX); x11_events.cpp repaints on an exposure.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "animation/sprite_scale.h"
#include "platform/soft/soft_platform.h"
#include "platform/x11/x11_host_state.h"
#include "platform/x11/x11_monitors.h"
#include "platform/x11/x11_pixels.h"

namespace x11host {

// One line and kExitUsage for a window the saver will not take on; `what` names it.
int RefuseLargeWindow(const char* what, int32_t width, int32_t height) {
  if (width <= kMaxWindowSide && height <= kMaxWindowSide &&
      int64_t{width} * height <= kMaxWindowArea) {
    return kExitDone;
  }
  std::fprintf(stderr,
               "hopfall: %s is %dx%d: larger than the saver takes (at most 8192x8192 pixels in "
               "area, sides up to %d)\n",
               what, width, height, kMaxWindowSide);
  return kExitUsage;
}

namespace {

int IsTrueColor(const Visual* visual) {
  return visual->c_class == TrueColor || visual->c_class == DirectColor;
}

}  // namespace

void ChooseSaverDepth(X11Host& host) {
  const VisualFormat format = FormatOfVisual(host.display, host.visual, host.depth);
  host.saverBits = SaverBitsForVisual(IsTrueColor(host.visual), host.depth, format);
}

namespace {

// The screen's RandR monitors as the window sees them: in its coordinates, cut to it, the primary
// first. Left unset (one monitor, the whole window) where the server cannot tell.
void SetMonitorsFromRandR(X11Host& host) {
  PlatformRect rects[kMostMonitors];
  const int32_t found = QueryMonitorsInWindow(host.display, host.onRootX, host.onRootY, host.width,
                                              host.height, rects);
  host.monitorCount = 0;
  if (found > 0 && SoftSetMonitors(rects, found) == 0) {
    std::copy(rects, rects + found, host.monitors);
    host.monitorCount = found;
  }
  if (found > 0) host.fpsArea = rects[0];
}

}  // namespace

// The in-memory display the saver runs on: the size of the window it draws in, the depth chosen
// for its visual, and the monitors the window lies over. The desktop picture goes onto its screen
// next.
void OpenSaverDisplay(X11Host& host) {
  OpenDesktopDisplay(host.desktop, host.width, host.height, host.saverBits, nullptr, 0, nullptr, 0);
  host.fpsArea = PlatformRect{0, 0, host.width, host.height};
  if (host.followsMonitors) SetMonitorsFromRandR(host);
  // Desktops scaled for high DPI say so in Xft.dpi; the sprites keep their size by it (the
  // saver's own rule for a DPI), and so does the -fps lettering.
  const int32_t dpi = QueryDisplayDpi(host.display);
  SoftSetDisplayDpi(dpi);
  host.desktop->fpsFontScale = FpsFontScale(ScaleForDpi(dpi));
}

// -root, -window-id, XSCREENSAVER_WINDOW: the window's size is the saver's screen.
int UseForeignWindow(X11Host& host) {
  host.window = host.desktop->options.windowId != 0
                    ? static_cast<Window>(host.desktop->options.windowId)
                    : DefaultRootWindow(host.display);
  // Told when the window goes away, changes size or needs repainting; input is the owner's
  // business, never ours. Asked before anything else, so that a window destroyed from here on is
  // heard of; then whether it still exists.
  const unsigned long errorsBefore = X11ErrorCount();
  XSelectInput(host.display, host.window, StructureNotifyMask | ExposureMask);
  XWindowAttributes attributes{};
  const Status found = XGetWindowAttributes(host.display, host.window, &attributes);
  XSync(host.display, False);
  if (!found || X11ErrorCount() != errorsBefore) {
    std::fprintf(stderr, "hopfall: there is no window 0x%lx on this display\n", host.window);
    return kExitNoDisplay;
  }
  char name[32];
  std::snprintf(name, sizeof name, "window 0x%lx", host.window);
  const int size = RefuseLargeWindow(name, attributes.width, attributes.height);
  if (size != kExitDone) return size;
  host.visual = attributes.visual;
  host.depth = attributes.depth;
  host.width = attributes.width;
  host.height = attributes.height;
  host.followsMonitors = host.window == DefaultRootWindow(host.display) ? 1 : 0;
  host.onRootX = host.onRootY = 0;
  ChooseSaverDepth(host);
  OpenSaverDisplay(host);
  // In xscreensaver's window the picture is what xscreensaver-getimage gives. Otherwise what the
  // window shows now is the picture; a window that is not on screen has none.
  const GetImageResult fromGetImage = PictureFromGetImage(host);
  if (fromGetImage == kGetImageNotUsed &&
      (attributes.map_state == IsViewable || host.desktop->hasFilePicture)) {
    TakeDesktopPicture(host, host.window, host.width, host.height, 0, 0);
    host.hasPicture = 1;
  }
  host.getsPicture = fromGetImage == kGetImagePicture ? 1 : 0;
  return kExitDone;
}

namespace {

Cursor MakeBlankCursor(X11Host& host, Window window) {
  const char bits[1] = {0};
  Pixmap pixmap = XCreateBitmapFromData(host.display, window, bits, 1, 1);
  XColor black{};
  Cursor cursor = XCreatePixmapCursor(host.display, pixmap, pixmap, &black, &black, 0, 0);
  XFreePixmap(host.display, pixmap);
  return cursor;
}

void GrabInput(X11Host& host) {
  // Another client may hold a grab for a moment (the key that started us, a menu): retry briefly.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (XGrabKeyboard(host.display, host.window, True, GrabModeAsync, GrabModeAsync, CurrentTime) ==
        GrabSuccess)
      break;
    usleep(50000);
  }
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (XGrabPointer(host.display, host.window, True,
                     PointerMotionMask | ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                     GrabModeAsync, None, host.blankCursor, CurrentTime) == GrabSuccess)
      break;
    usleep(50000);
  }
}
}  // namespace

// No arguments or --window: a window of our own, the picture taken before it is shown.
int UseOwnWindow(X11Host& host) {
  const int screen = DefaultScreen(host.display);
  const int32_t screenWidth = DisplayWidth(host.display, screen);
  const int32_t screenHeight = DisplayHeight(host.display, screen);
  const Window root = RootWindow(host.display, screen);
  host.visual = DefaultVisual(host.display, screen);
  host.depth = DefaultDepth(host.display, screen);
  const bool fullScreen = host.mode == kDesktopFullScreen;
  int32_t x = 0, y = 0;
  if (fullScreen) {
    host.width = screenWidth;
    host.height = screenHeight;
    const int size = RefuseLargeWindow("the screen", host.width, host.height);
    if (size != kExitDone) return size;
    // Told when the screen changes size (RandR), to follow it.
    XSelectInput(host.display, root, StructureNotifyMask);
  } else {
    host.width = host.desktop->options.windowWidth;
    host.height = host.desktop->options.windowHeight;
    x = (screenWidth - host.width) / 2;
    y = (screenHeight - host.height) / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
  }
  host.followsMonitors = 1;
  host.onRootX = x, host.onRootY = y;
  ChooseSaverDepth(host);
  OpenSaverDisplay(host);
  // A window manager may put --window elsewhere (under its title bar at least): the picture is
  // cut again where it lands, once mapped, from the whole screen read now. A screen larger than
  // the saver would take full screen is not kept whole: only the part under the place asked for
  // is read, as without a window manager.
  if (!fullScreen && int64_t{screenWidth} * screenHeight <= kMaxWindowArea) {
    TakeDesktopSnapshot(host, root, screenWidth, screenHeight);
    PictureFromSnapshot(host);
  } else {
    TakeDesktopPicture(host, root, screenWidth, screenHeight, x, y);
  }
  host.hasPicture = 1;

  XSetWindowAttributes attributes{};
  // No background: until the first frame the window keeps what the screen showed, the picture.
  attributes.background_pixmap = None;
  attributes.border_pixel = BlackPixel(host.display, screen);
  attributes.override_redirect = fullScreen ? True : False;
  attributes.event_mask = KeyPressMask | StructureNotifyMask | ExposureMask;
  if (fullScreen) attributes.event_mask |= ButtonPressMask | PointerMotionMask;
  host.window =
      XCreateWindow(host.display, root, x, y, static_cast<unsigned>(host.width),
                    static_cast<unsigned>(host.height), 0, host.depth, InputOutput, host.visual,
                    CWBackPixmap | CWBorderPixel | CWOverrideRedirect | CWEventMask, &attributes);
  host.ownsWindow = 1;

  XClassHint classHint{const_cast<char*>("hopfall"), const_cast<char*>("Hopfall")};
  XSetClassHint(host.display, host.window, &classHint);
  XStoreName(host.display, host.window, "Hopfall");
  if (fullScreen) {
    host.blankCursor = MakeBlankCursor(host, host.window);
    XDefineCursor(host.display, host.window, host.blankCursor);
    // Where the pointer is before the saver starts: travel is measured from here.
    Window rootReturn, childReturn;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int buttons = 0;
    XQueryPointer(host.display, root, &rootReturn, &childReturn, &rootX, &rootY, &winX, &winY,
                  &buttons);
    host.startX = rootX;
    host.startY = rootY;
  } else {
    host.deleteWindow = XInternAtom(host.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(host.display, host.window, &host.deleteWindow, 1);
    // Centred if the manager lets it be, and any size down to the smallest the saver takes: a
    // resize is followed as for a window handed to us.
    XSizeHints* hints = XAllocSizeHints();
    if (hints != nullptr) {
      hints->flags = PPosition | PMinSize;
      hints->x = x;
      hints->y = y;
      hints->min_width = hints->min_height = kMinWindowSide;
      XSetWMNormalHints(host.display, host.window, hints);
      XFree(hints);
    }
  }

  // The presenter, on another connection, uses the window next.
  XSync(host.display, False);
  return kExitDone;
}

void FillBlack(X11Host& host) {
  if (host.windowGone) return;
  if (host.blackGc == nullptr) {
    XGCValues values{};
    values.foreground = BlackPixel(host.display, DefaultScreen(host.display));
    host.blackGc = XCreateGC(host.display, host.window, GCForeground, &values);
  }
  XFillRectangle(host.display, host.window, host.blackGc, 0, 0, static_cast<unsigned>(host.width),
                 static_cast<unsigned>(host.height));
  XFlush(host.display);
}

// What lies beyond the saver's corner of a window larger than it draws in: black.
void FillBeyondSaver(X11Host& host) {
  if (host.windowGone || host.oversizeWidth == 0) return;
  FillBlack(host);  // makes the GC
  const unsigned right = static_cast<unsigned>(std::max(host.oversizeWidth - host.width, 0));
  const unsigned below = static_cast<unsigned>(std::max(host.oversizeHeight - host.height, 0));
  if (right > 0)
    XFillRectangle(host.display, host.window, host.blackGc, host.width, 0, right,
                   static_cast<unsigned>(host.oversizeHeight));
  if (below > 0)
    XFillRectangle(host.display, host.window, host.blackGc, 0, host.height,
                   static_cast<unsigned>(host.width), below);
  XFlush(host.display);
}

// The whole window again: the last frame, or the picture before the first. With no frames
// coming (8 bits or fewer) the window is kept black.
void Repaint(X11Host& host) {
  if (host.presenter.image != nullptr) {
    FillBeyondSaver(host);
    RepaintX11Window(&host.presenter);
  } else {
    FillBlack(host);
    FillBeyondSaver(host);
  }
}

// The presenter for the window at its size, its image holding the picture, which the window
// shows until the first frame (whatever the background setting, as on Windows).
int MakePresenter(X11Host& host) {
  if (host.saverBits <= 8) return kExitDone;  // stays black, as on Windows
  if (host.presentDisplay == nullptr) {
    host.presentDisplay = XOpenDisplay(DisplayString(host.display));
  }
  // The image has room around the window for the saver's work surface, so the saver can compose
  // its frames right in it.
  const SoftRoom room = SaverWindowRoom();
  const PlatformRect extent{-room.left, -room.top, host.width + room.right,
                            host.height + room.bottom};
  if (host.presentDisplay == nullptr ||
      CreatePresenter(&host.presenter, host.presentDisplay, host.window, host.visual, host.depth,
                      host.width, host.height, host.saverBits, 1, &extent) != 0) {
    // A server that died a moment ago fails the second connection too: the round trip ends the
    // process with the line that says so (OnConnectionLost), so this one is only for a live server.
    XSync(host.display, False);
    std::fprintf(stderr, "hopfall: cannot make a %dx%d image on this display\n", host.width,
                 host.height);
    return kExitNoDisplay;
  }
  int32_t stride = 0;
  const uint8_t* picture = SoftScreenPixels(&stride);
  PresentToX11Window(&host.presenter, picture, stride);
  return kExitDone;
}

// Our window on screen, showing the picture from the moment it appears: with no background it
// shows what the screen showed, and the presenter's image (the picture) goes on it at once. A
// window manager may have put --window elsewhere or sized it otherwise (under its title bar at
// least): the picture is then cut again where the window landed, before the first frame.
int ShowOwnWindow(X11Host& host) {
  XMapRaised(host.display, host.window);
  XEvent event;
  do {
    XWindowEvent(host.display, host.window, StructureNotifyMask, &event);
  } while (event.type != MapNotify);
  if (host.mode == kDesktopWindow && OwnPlaceChanged(host)) {
    const int status = FollowNewSize(host);
    if (status != kExitDone) return status;
  } else {
    host.newWidth = host.newHeight = 0;
    Repaint(host);
  }
  if (host.mode == kDesktopFullScreen) GrabInput(host);
  return kExitDone;
}

void ReleaseX(X11Host& host) {
  if (host.presentDisplay != nullptr) {
    DestroyPresenter(&host.presenter);
    XCloseDisplay(host.presentDisplay);
  }
  if (host.display != nullptr) {
    if (host.blackGc != nullptr) XFreeGC(host.display, host.blackGc);
    if (host.ownsWindow) {
      XUngrabPointer(host.display, CurrentTime);
      XUngrabKeyboard(host.display, CurrentTime);
      XDestroyWindow(host.display, host.window);
    } else if (host.mode == kDesktopRoot) {
      // Our last frame stays on the root until it is told to repaint its own background.
      XClearArea(host.display, host.window, 0, 0, 0, 0, True);
    }
    if (host.blankCursor != None) XFreeCursor(host.display, host.blankCursor);
    XCloseDisplay(host.display);
  }
}

}  // namespace x11host
