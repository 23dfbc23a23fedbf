// SPDX-License-Identifier: MIT
// A host of the in-memory platform, not an implementation of the boundary: the saver runs on the
// in-memory display (soft_saver_run.h) sized like the X window, the desktop picture is read from X
// into its screen, and every frame the saver presents goes to X from the present hook. Input and
// window management are this file's own (stop signals are x11_signals', the monitors
// x11_monitors'); it draws nothing of the saver's.
#include "platform/x11/x11_host.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "imaging/clip_rect.h"
#include "platform/headless/desktop_picture.h"
#include "platform/options/option_table.h"
#include "platform/soft/soft_platform.h"
#include "platform/soft/soft_saver_run.h"
#include "platform/x11/x11_fps.h"
#include "platform/x11/x11_getimage.h"
#include "platform/x11/x11_monitors.h"
#include "platform/x11/x11_options.h"
#include "platform/x11/x11_pixels.h"
#include "platform/x11/x11_present.h"
#include "platform/x11/x11_signals.h"
#include "resources/sprite_sheet_data.h"
#include "settings/saver_settings.h"
#include "shell/host_switch.h"

namespace {

// The largest window the saver draws in, in pixels (its sides may still reach kMaxWindowSide).
// Every surface is sized from the window, so a W x H window takes about
//   the in-memory screen W*H + the window's framebuffer W*H + ScreenSurface W*(H+1)
//   + WorkSurface (W+64)*(H+65) + SpriteSurface 1920*1081 + the X image W*H
// pixels at the saver's 2 or 4 bytes each: at this limit about 1.4 GB, whatever the sides.
constexpr int64_t kMaxWindowArea = int64_t{8192} * 8192;

struct X11Host {
  X11Options options;
  Display* display;         // events, our own window, the desktop picture
  Display* presentDisplay;  // the worker's own connection: only frames go down it
  Window window;            // where the saver draws
  int ownsWindow;
  int windowGone;  // a foreign window destroyed under us
  Visual* visual;
  int depth;
  int32_t width;
  int32_t height;
  int saverBits;
  X11Presenter presenter;
  SoftSaverRun run;  // the saver on the in-memory display, its screen the window's size
  Atom deleteWindow;
  Cursor blankCursor;
  GC blackGc;
  int32_t startX;
  int32_t startY;
  int hasPicture;     // the run falls over what the window showed, not over black
  int getsPicture;    // ... as xscreensaver-getimage gives it, asked again after a resize
  int framesInImage;  // the saver's window pixels are the presenter's image
  int32_t newWidth;   // a size the window (the root, for our full-screen one) was given
  int32_t newHeight;
  int32_t newX;  // --window: where the window manager put it, on the root
  int32_t newY;
  int placeUnsure;  // --window: moved, resized or reparented; looked up once things are quiet
  // --window: the screen as it was before our window showed, in the saver's format. The picture is
  // cut from it wherever the window manager puts the window and whatever size it is given, since
  // once the window shows, the screen under it cannot be read.
  std::vector<uint8_t> desktop;
  int32_t desktopWidth;
  int32_t desktopHeight;
  // -fps, on the worker: the count, and whether this presenter has the overlay yet.
  FpsMeter fps;
  int fpsShown;
  int32_t fpsScale;
  PlatformRect fpsArea;  // the primary monitor's part of the window, or the whole window
  // Our own windows and the real root lie over the screen's monitors, which the saver is told
  // of; a window another program made is one monitor (xscreensaver gives each its own window).
  int followsMonitors;
  int32_t onRootX;  // where the window lies on the root
  int32_t onRootY;
  RgbPicture filePicture;  // --desktop FILE
  int hasFilePicture;
  PlatformRect monitors[kMostMonitors];  // the monitors the saver was told of; none: the window
  int32_t monitorCount;
  // Every setting for the run: the file's, read once before the window takes input, under the
  // command line's. A new size starts the saver again without reading the file.
  SettingOverrides settings;
};

// On the worker, right after it copied a frame into the window's framebuffer: that copy is the
// only time the worker writes it, so the frame handed here is whole.
int64_t Nanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// -fps, on the worker before each present: a new reading once a second goes into the overlay,
// which the presenter puts over the window after the frame (never into the saver's pixels). The
// load is the worker's own CPU time over the wall clock's.
void CountFrameForOverlay(X11Host& host) {
  std::string text = kFpsWaiting;
  const int reading = CountFrame(&host.fps, Nanoseconds(CLOCK_MONOTONIC),
                                 Nanoseconds(CLOCK_THREAD_CPUTIME_ID), &text);
  if (!reading && host.fpsShown) return;
  const FpsPicture picture = DrawFpsPicture(text, host.fpsScale);
  // In the bottom left corner, 10 pixels in, where xscreensaver's own overlay sits.
  host.fpsShown = SetPresenterOverlay(&host.presenter, picture.pixels.data(), picture.width * 4,
                                      picture.width, picture.height, host.fpsArea.left + 10,
                                      host.fpsArea.bottom - 10 - picture.height) == 0;
}

void PresentToX(void* context, const SoftPresent& present) {
  X11Host& host = *static_cast<X11Host*>(context);
  if (present.window != host.run.window) return;
  if (host.options.showFps) CountFrameForOverlay(host);
  if (host.framesInImage) {
    PutRectsToX11Window(&host.presenter, present.rects, present.count);
  } else {
    PresentRectsToX11Window(&host.presenter, present.pixels, present.rowStride, present.rects,
                            present.count, kPutEachRect);
  }
}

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

// rect's part of `source` (at its sourceX, sourceY) into `target` in the saver's format, rect.x and
// rect.y being where it goes there. 0, or -1 with the target as it was.
int ReadFromX(X11Host& host, Drawable source, const CopyRect& rect, uint8_t* target,
              int32_t targetStride) {
  const unsigned long errorsBefore = X11ErrorCount();
  XImage* image =
      XGetImage(host.display, source, rect.sourceX, rect.sourceY, static_cast<unsigned>(rect.width),
                static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
  if (image == nullptr || X11ErrorCount() != errorsBefore) {
    if (image != nullptr) XDestroyImage(image);
    return -1;
  }
  VisualFormat format = FormatOfVisual(host.display, host.visual, host.depth);
  format.bitsPerPixel = image->bits_per_pixel;
  format.msbFirst = image->byte_order == MSBFirst ? 1 : 0;
  uint8_t* at =
      target + static_cast<intptr_t>(rect.y) * targetStride + rect.x * (host.saverBits / 8);
  ConvertFromVisual(reinterpret_cast<const uint8_t*>(image->data), image->bytes_per_line, format,
                    at, targetStride, host.saverBits, rect.width, rect.height);
  XDestroyImage(image);
  return 0;
}

// --desktop FILE: the picture from each monitor's top left corner.
void PutFilePicture(X11Host& host) {
  int32_t stride = 0;
  uint8_t* screen = SoftScreenPixels(&stride);
  const PlatformRect whole{0, 0, host.width, host.height};
  const int32_t count = host.monitorCount > 0 ? host.monitorCount : 1;
  for (int32_t i = 0; i < count; ++i) {
    const PlatformRect& m = host.monitorCount > 0 ? host.monitors[i] : whole;
    PutPictureOnScreen(host.filePicture,
                       screen + static_cast<intptr_t>(m.top) * stride +
                           static_cast<intptr_t>(m.left) * (host.saverBits / 8),
                       stride, m.right - m.left, m.bottom - m.top, host.saverBits);
  }
}

// The picture under the saver at start, x, y being its place in `source`, into the in-memory
// screen. Only the part on the source is read (a window may reach past the screen's edge); with
// none, the saver falls over black.
void TakeDesktopPicture(X11Host& host, Drawable source, int32_t sourceWidth, int32_t sourceHeight,
                        int32_t x, int32_t y) {
  if (host.saverBits <= 8) return;
  if (host.hasFilePicture) {
    PutFilePicture(host);
    return;
  }
  CopyRect rect{0, 0, x, y, host.width, host.height};
  if (!ClipCopyRect(&rect, host.width, host.height, sourceWidth, sourceHeight)) return;
  int32_t stride = 0;
  uint8_t* screen = SoftScreenPixels(&stride);
  ReadFromX(host, source, rect, screen, stride);
}

// --window: the whole screen, before our window covers any of it.
void TakeDesktopSnapshot(X11Host& host, Window root, int32_t width, int32_t height) {
  if (host.saverBits <= 8) return;
  host.desktop.assign(static_cast<size_t>(width) * height * (host.saverBits / 8), 0);
  host.desktopWidth = width;
  host.desktopHeight = height;
  if (ReadFromX(host, root, CopyRect{0, 0, 0, 0, width, height}, host.desktop.data(),
                width * (host.saverBits / 8)) != 0) {
    host.desktop.clear();
  }
}

// --window: the snapshot's part where the window lies now into the fresh in-memory screen; what
// lies off the screen stays black.
void PictureFromSnapshot(X11Host& host) {
  if (host.hasFilePicture) {
    PutFilePicture(host);
    return;
  }
  CopyRect rect{0, 0, host.onRootX, host.onRootY, host.width, host.height};
  if (!ClipCopyRect(&rect, host.width, host.height, host.desktopWidth, host.desktopHeight)) return;
  const int bytes = host.saverBits / 8;
  const int32_t desktopStride = host.desktopWidth * bytes;
  int32_t stride = 0;
  uint8_t* screen = SoftScreenPixels(&stride);
  for (int32_t row = 0; row < rect.height; ++row) {
    std::memcpy(screen + static_cast<intptr_t>(rect.y + row) * stride + rect.x * bytes,
                host.desktop.data() + static_cast<intptr_t>(rect.sourceY + row) * desktopStride +
                    rect.sourceX * bytes,
                static_cast<size_t>(rect.width) * bytes);
  }
}

// The same, as xscreensaver-getimage's pixmap is read.
void ReadPicture(void* context, XDrawableId source, int32_t width, int32_t height, int32_t x,
                 int32_t y) {
  TakeDesktopPicture(*static_cast<X11Host*>(context), source, width, height, x, y);
}

int IsTrueColor(const Visual* visual) {
  return visual->c_class == TrueColor || visual->c_class == DirectColor;
}

void ChooseSaverDepth(X11Host& host) {
  const VisualFormat format = FormatOfVisual(host.display, host.visual, host.depth);
  host.saverBits = SaverBitsForVisual(IsTrueColor(host.visual), host.depth, format);
}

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

// The in-memory display the saver runs on: the size of the window it draws in, the depth chosen
// for its visual, and the monitors the window lies over. The desktop picture goes onto its screen
// next.
void OpenSaverDisplay(X11Host& host) {
  host.run.screenWidth = host.width;
  host.run.screenHeight = host.height;
  host.run.bitsPerPixel = host.saverBits;
  OpenSoftDisplay(host.run);
  host.fpsArea = PlatformRect{0, 0, host.width, host.height};
  if (host.followsMonitors) SetMonitorsFromRandR(host);
  // Desktops scaled for high DPI say so in Xft.dpi; the sprites keep their size by it, and so
  // does the -fps lettering.
  const int32_t dpi = QueryDisplayDpi(host.display);
  SoftSetDisplayDpi(dpi);
  host.fpsScale = FpsScaleForDpi(dpi);
}

// -root, -window-id, XSCREENSAVER_WINDOW: the window's size is the saver's screen.
int UseForeignWindow(X11Host& host) {
  host.window = host.options.windowId != 0 ? static_cast<Window>(host.options.windowId)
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
  // In xscreensaver's window the picture is what xscreensaver-getimage gives (the daemon has
  // covered the screen). Otherwise what the window shows now is the picture; a window that is
  // not on screen has none.
  const GetImageResult fromGetImage =
      host.saverBits > 8
          ? TakePictureWithGetImage(host.display, host.options, host.window, host.width,
                                    host.height, host.depth, ReadPicture, &host, StopSignalFd())
          : kGetImageNotUsed;
  if (fromGetImage == kGetImageNotUsed &&
      (attributes.map_state == IsViewable || host.hasFilePicture)) {
    TakeDesktopPicture(host, host.window, host.width, host.height, 0, 0);
    host.hasPicture = 1;
  }
  host.getsPicture = fromGetImage == kGetImagePicture ? 1 : 0;
  return kExitDone;
}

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

// No arguments or --window: a window of our own, the picture taken before it is shown.
int UseOwnWindow(X11Host& host) {
  const int screen = DefaultScreen(host.display);
  const int32_t screenWidth = DisplayWidth(host.display, screen);
  const int32_t screenHeight = DisplayHeight(host.display, screen);
  const Window root = RootWindow(host.display, screen);
  host.visual = DefaultVisual(host.display, screen);
  host.depth = DefaultDepth(host.display, screen);
  const bool fullScreen = host.options.mode == kX11FullScreen;
  int32_t x = 0, y = 0;
  if (fullScreen) {
    host.width = screenWidth;
    host.height = screenHeight;
    const int size = RefuseLargeWindow("the screen", host.width, host.height);
    if (size != kExitDone) return size;
    // Told when the screen changes size (RandR), to follow it.
    XSelectInput(host.display, root, StructureNotifyMask);
  } else {
    host.width = host.options.windowWidth;
    host.height = host.options.windowHeight;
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

// The whole window again: the last frame, or the picture before the first. With no frames
// coming (8 bits or fewer) the window is kept black.
void Repaint(X11Host& host) {
  if (host.presenter.image != nullptr) {
    RepaintX11Window(&host.presenter);
  } else {
    FillBlack(host);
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

enum LoopEnd { kLoopStop, kLoopResized };

// Returns 1 when the event ends the run. A new size is kept in host.newWidth/newHeight.
int HandleEvent(X11Host& host, const XEvent& event) {
  const bool fullScreen = host.options.mode == kX11FullScreen;
  switch (event.type) {
    case KeyPress:
      if (fullScreen) return 1;
      if (host.options.mode == kX11Window) {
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
      if (host.options.mode == kX11Window) {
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

LoopEnd RunEventLoop(X11Host& host) {
  for (;;) {
    while (XPending(host.display) > 0) {
      XEvent event;
      XNextEvent(host.display, &event);
      if (HandleEvent(host, event)) return kLoopStop;
    }
    // A resize comes as a burst of events: the run restarts once it has been quiet for a moment.
    const int timeout = SizeChanged(host) || host.placeUnsure ? 150 : -1;
    pollfd fds[2] = {{ConnectionNumber(host.display), POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
    const int ready = poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) return kLoopStop;
    if ((fds[1].revents & POLLIN) != 0) return kLoopStop;  // SIGTERM, SIGINT or SIGHUP
    if (ready == 0 && host.placeUnsure) {
      host.placeUnsure = 0;
      if (OwnPlaceChanged(host)) return kLoopResized;
    }
    if (ready == 0 && SizeChanged(host)) return kLoopResized;
  }
}

// After the run on the old size has finished: the display, the picture, our own window and the
// presenter at the new size (and for --window, place). What X shows where the old window was is
// our last frame, so the picture there is the old one; the grown part is read from the screen (or
// black). --window cuts its picture from the screen as it was before the window showed.
int FollowNewSize(X11Host& host) {
  const int32_t oldWidth = host.width, oldHeight = host.height;
  const bool ownWindow = host.options.mode == kX11Window;
  const int size = RefuseLargeWindow(ownWindow         ? "--window"
                                     : host.ownsWindow ? "the screen"
                                                       : "the window",
                                     host.newWidth, host.newHeight);
  if (size != kExitDone) return size;
  if (ownWindow) host.onRootX = host.newX, host.onRootY = host.newY;
  int32_t oldStride = 0;
  const uint8_t* oldScreen = SoftScreenPixels(&oldStride);
  const std::vector<uint8_t> oldPicture(oldScreen,
                                        oldScreen + static_cast<intptr_t>(oldStride) * oldHeight);
  DestroyPresenter(&host.presenter);
  host.width = host.newWidth;
  host.height = host.newHeight;
  host.newWidth = host.newHeight = 0;
  OpenSaverDisplay(host);
  if (host.getsPicture) {
    // The window is ours to cover, so the picture comes from xscreensaver again, whole.
    host.getsPicture =
        TakePictureWithGetImage(host.display, host.options, host.window, host.width, host.height,
                                host.depth, ReadPicture, &host, StopSignalFd()) == kGetImagePicture;
  } else if (ownWindow && !host.desktop.empty()) {
    PictureFromSnapshot(host);
  } else if (host.hasPicture) {
    // Under --window lies our own window: nothing new to read there.
    if (!ownWindow) {
      const Window source = host.ownsWindow ? DefaultRootWindow(host.display) : host.window;
      TakeDesktopPicture(host, source, host.width, host.height, 0, 0);
    }
    int32_t stride = 0;
    uint8_t* screen = SoftScreenPixels(&stride);
    const size_t rowBytes =
        static_cast<size_t>(std::min(oldWidth, host.width)) * (host.saverBits / 8);
    for (int32_t row = 0; row < std::min(oldHeight, host.height); ++row) {
      std::memcpy(screen + static_cast<intptr_t>(row) * stride,
                  oldPicture.data() + static_cast<intptr_t>(row) * oldStride, rowBytes);
    }
  }
  if (host.options.mode == kX11FullScreen) {
    XMoveResizeWindow(host.display, host.window, 0, 0, static_cast<unsigned>(host.width),
                      static_cast<unsigned>(host.height));
    XSync(host.display, False);
  }
  const int status = MakePresenter(host);
  if (status != kExitDone) return status;
  Repaint(host);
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
  if (host.options.mode == kX11Window && OwnPlaceChanged(host)) {
    const int status = FollowNewSize(host);
    if (status != kExitDone) return status;
  } else {
    host.newWidth = host.newHeight = 0;
    Repaint(host);
  }
  if (host.options.mode == kX11FullScreen) GrabInput(host);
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
    } else if (host.options.mode == kX11Root) {
      // Our last frame stays on the root until it is told to repaint its own background.
      XClearArea(host.display, host.window, 0, 0, 0, 0, True);
    }
    if (host.blankCursor != None) XFreeCursor(host.display, host.blankCursor);
    XCloseDisplay(host.display);
  }
}

int RunSaver(X11Host& host) {
  // -display: both our connections and xscreensaver-getimage, which reads DISPLAY, go there.
  if (!host.options.displayName.empty()) setenv("DISPLAY", host.options.displayName.c_str(), 1);
  const char* displayName = std::getenv("DISPLAY");
  if (displayName == nullptr || *displayName == '\0') {
    std::fprintf(stderr,
                 "hopfall: DISPLAY is not set (no X display to run on; try hopfall render for "
                 "files)\n");
    return kExitNoDisplay;
  }
  XSetIOErrorHandler(OnConnectionLost);
  host.display = XOpenDisplay(nullptr);
  if (host.display == nullptr) {
    std::fprintf(stderr, "hopfall: cannot open display %s\n",
                 QuotedValue(XDisplayName(nullptr)).c_str());
    return kExitNoDisplay;
  }
  InstallX11ErrorTrap();
  SaverSettings settings{};
  LoadSettings(&settings, &host.options.overrides);
  // SCALE 0 (from the display) is left as "not chosen": the run's own record starts at 0.
  host.settings =
      SettingOverrides{settings.chrNum, settings.ptnNum, settings.dirNum, settings.sinNum,
                       settings.fdoNum, settings.monNum, settings.scale};

  const bool foreign = host.options.mode == kX11Root || host.options.mode == kX11ForeignWindow;
  int status = foreign ? UseForeignWindow(host) : UseOwnWindow(host);
  if (status == kExitDone) status = MakePresenter(host);
  if (status == kExitDone && host.ownsWindow) status = ShowOwnWindow(host);
  if (status != kExitDone) return status;
  if (!host.ownsWindow && host.presenter.image == nullptr) FillBlack(host);

  for (;;) {
    host.run.commandLine = "hopfall /s";  // never the preview, whatever our path holds
    host.run.sprites = BuiltInSpriteSheet(&host.run.spritesLength);
    host.run.virtualClock = false;
    host.run.presentHook = host.presenter.image != nullptr ? PresentToX : nullptr;
    host.run.presentContext = &host;
    host.run.settingOverrides = &host.settings;
    // The presenter is new after a resize, and has no overlay yet.
    host.fps = FpsMeter{};
    host.fpsShown = 0;
    if (OpenSoftSaverWindow(&host.run) != 0) {
      status = kExitNoDisplay;
      break;
    }
    // Where the image has the saver's own format, the saver composes its frames right in it, and
    // a present is only a put of the rectangles that changed.
    int32_t imageStride = 0;
    uint8_t* image = FramesGoStraightIntoImage(host.presenter, &imageStride);
    host.framesInImage = image != nullptr && SoftUseWindowRoom(host.run.window, image, imageStride,
                                                               SaverWindowRoom()) == 0;
    // The saver destroys its window at once when its worker cannot start.
    const LoopEnd end = CreateSoftSaver(host.run) == 1 ? RunEventLoop(host) : kLoopStop;
    // Joins the worker before anything it uses is released.
    FinishSoftSaverRun(host.run);
    if (end != kLoopResized) break;
    status = FollowNewSize(host);
    if (status != kExitDone) break;
  }
  return status;
}

}  // namespace

int RunX11Saver(const X11Options& options) {
  // This run's host, for as long as it lasts; what a stop signal must reach is in x11_signals.
  X11Host host{};
  host.options = options;
  if (host.options.mode == kX11Window) {
    const int size =
        RefuseLargeWindow("--window", host.options.windowWidth, host.options.windowHeight);
    if (size != kExitDone) return size;
  }
  if (!host.options.desktopFile.empty() && host.options.overrides.ptnNum != kBackgroundBlack) {
    std::string error;
    if (LoadPictureFile(host.options.desktopFile, &host.filePicture, &error) != 0) {
      std::fprintf(stderr, "hopfall: --desktop %s: %s\n",
                   QuotedValue(host.options.desktopFile).c_str(), error.c_str());
      return kExitUsage;
    }
    host.hasFilePicture = 1;
  }
  const int status = RunSaver(host);
  ReleaseX(host);
  SoftResetPlatform();
  return status;
}
