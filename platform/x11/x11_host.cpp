// SPDX-License-Identifier: MIT
// A host of the in-memory platform, not an implementation of the boundary: the saver runs on the
// in-memory display (soft_saver_run.h) sized like the X window, the desktop picture is read from X
// into its screen, and every frame the saver presents goes to X from the present hook. This file
// is the X11 host's DisplayHost (desktop_host.h): the desktop layer drives it and owns the options,
// the settings, the run/restart loop and -fps; it draws nothing of the saver's.
//
// Call paths (M: the main thread, W: the saver's worker):
//   main (M) -> RunX11Saver -> RunDesktopSaver, which calls back:
//     Connect       -> XOpenDisplay, the error trap and the I/O error handler (x11_connection.cpp)
//     LayOut, first -> UseForeignWindow or UseOwnWindow (x11_window.cpp: the in-memory display,
//                      the picture from x11_picture.cpp), MakePresenter, ShowOwnWindow
//     LayOut, after -> FollowNewSize: the window, the display, the picture and the presenter anew
//     Show          -> the saver composes straight into the presenter's image where it can
//     Dispatch...   -> x11_events.cpp: input, changes noted, the wait on the connection
//     Release       -> ReleaseX
//   saver (W) -> PresentToX (the frame, down the worker's own connection) and ShowX11Overlay
//   Xlib (M or W, whichever finds the server gone) -> OnConnectionLost: one line, the exit
#include "platform/x11/x11_host.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/options/option_table.h"
#include "platform/soft/soft_platform.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_host_state.h"

namespace x11host {

namespace {

void PresentToX(void* context, const SoftPresent& present) {
  X11Host& host = *static_cast<X11Host*>(context);
  if (host.presenter.image == nullptr) return;  // 8 bits or fewer: the window stays black
  if (host.framesInImage) {
    PutRectsToX11Window(&host.presenter, present.rects, present.count);
  } else {
    PresentRectsToX11Window(&host.presenter, present.pixels, present.rowStride, present.rects,
                            present.count, kPutEachRect);
  }
}

// In the bottom left corner, 10 pixels in, where xscreensaver's own overlay sits; the presenter
// puts it over the window after each frame, never into the saver's pixels.
void ShowX11Overlay(void* context, const FpsPicture& picture) {
  X11Host& host = *static_cast<X11Host*>(context);
  if (host.presenter.image == nullptr) return;
  SetPresenterOverlay(&host.presenter, picture.pixels.data(), picture.width * 4, picture.width,
                      picture.height, host.fpsArea.left + 10,
                      host.fpsArea.bottom - 10 - picture.height);
}

int Connect(void* context, DesktopRun* desktop) {
  X11Host& host = *static_cast<X11Host*>(context);
  host.desktop = desktop;
  host.mode = desktop->options.mode;
  if (host.mode == kDesktopWindow) {
    const int size =
        RefuseLargeWindow("--window", desktop->options.windowWidth, desktop->options.windowHeight);
    if (size != kExitDone) return size;
  }
  // -display: both our connections and xscreensaver-getimage, which reads DISPLAY, go there.
  if (!desktop->options.displayName.empty())
    setenv("DISPLAY", desktop->options.displayName.c_str(), 1);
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
  return kExitDone;
}

int LayOut(void* context, DesktopRun*, bool first) {
  X11Host& host = *static_cast<X11Host*>(context);
  if (!first) return FollowNewSize(host);
  const bool foreign = host.mode == kDesktopRoot || host.mode == kDesktopForeignWindow;
  int status = foreign ? UseForeignWindow(host) : UseOwnWindow(host);
  if (status == kExitDone) status = MakePresenter(host);
  if (status == kExitDone && host.ownsWindow) status = ShowOwnWindow(host);
  if (status != kExitDone) return status;
  if (!host.ownsWindow && host.presenter.image == nullptr) FillBlack(host);
  return kExitDone;
}

// Where the image has the saver's own format, the saver composes its frames right in it, and a
// present is only a put of the rectangles that changed.
int Show(void* context, DesktopRun* desktop) {
  X11Host& host = *static_cast<X11Host*>(context);
  int32_t imageStride = 0;
  uint8_t* image = FramesGoStraightIntoImage(host.presenter, &imageStride);
  host.framesInImage = image != nullptr && SoftUseWindowRoom(desktop->run.window, image,
                                                             imageStride, SaverWindowRoom()) == 0;
  return kExitDone;
}

int AfterRun(void*, DesktopLoopEnd) {
  return kExitDone;
}

void Release(void* context) {
  ReleaseX(*static_cast<X11Host*>(context));
}

}  // namespace

// After the run on the old size has finished: the display, the picture, our own window and the
// presenter at the new size (and for --window, place). What X shows where the old window was is
// our last frame, so the picture there is the old one; the grown part is read from the screen (or
// black). --window cuts its picture from the screen as it was before the window showed.
int FollowNewSize(X11Host& host) {
  const int32_t oldWidth = host.width, oldHeight = host.height;
  const bool ownWindow = host.mode == kDesktopWindow;
  // Past what the saver draws in, a size given while it runs is not followed: the saver goes on
  // at the size it has, and says so once. Our full-screen window keeps its size on a larger
  // screen; a window of ours or one handed to us is larger than the saver, the rest black.
  if (host.newWidth > kMaxWindowSide || host.newHeight > kMaxWindowSide ||
      int64_t{host.newWidth} * host.newHeight > kMaxWindowArea) {
    const bool screen = host.ownsWindow && !ownWindow;
    if (!host.saidOversize) {
      std::fprintf(stderr,
                   "hopfall: the %s is now %dx%d, larger than the saver draws in (at most "
                   "8192x8192 pixels in area, sides up to %d): it goes on in %dx%d of it%s\n",
                   screen ? "screen" : "window", host.newWidth, host.newHeight, kMaxWindowSide,
                   host.width, host.height, screen ? "" : ", the rest black");
      host.saidOversize = 1;
    }
    if (!screen) {
      host.oversizeWidth = host.newWidth;
      host.oversizeHeight = host.newHeight;
    }
    host.newWidth = host.newHeight = 0;
    Repaint(host);
    return kExitDone;
  }
  host.oversizeWidth = host.oversizeHeight = 0;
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
  PictureAfterResize(host, oldPicture, oldStride, oldWidth, oldHeight);
  if (host.mode == kDesktopFullScreen) {
    XMoveResizeWindow(host.display, host.window, 0, 0, static_cast<unsigned>(host.width),
                      static_cast<unsigned>(host.height));
    XSync(host.display, False);
  }
  const int status = MakePresenter(host);
  if (status != kExitDone) return status;
  Repaint(host);
  return kExitDone;
}

}  // namespace x11host

int RunX11Saver(DesktopRun* desktop) {
  using namespace x11host;
  // This run's host, for as long as it lasts; what a stop signal must reach is in stop_signals.
  X11Host host{};
  const DisplayHost display{
      &host,          Connect,           LayOut,         Show,          PresentToX,
      ShowX11Overlay, DispatchX11Events, PrepareX11Wait, FinishX11Wait, X11ChangeSettled,
      nullptr,        AfterRun,          Release};
  return RunDesktopSaver(display, desktop);
}
