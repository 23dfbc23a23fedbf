// SPDX-License-Identifier: MIT
// The X11 host's record and what its files call of each other: x11_window.cpp (our own window or
// the one handed to us, grabs, the in-memory display sized for it, the presenter), x11_picture.cpp
// (the desktop picture read from X), x11_events.cpp (input and changes, the wait), x11_host.cpp
// (the DisplayHost the desktop layer drives). Only these files include it.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "imaging/clip_rect.h"
#include "platform/desktop/desktop_host.h"
#include "platform/x11/x11_getimage.h"
#include "platform/x11/x11_present.h"

namespace x11host {

// The largest window the saver draws in, in pixels (its sides may still reach kMaxWindowSide).
// Every surface is sized from the window, so a W x H window takes about
//   the in-memory screen W*H + the window's framebuffer W*H + ScreenSurface W*(H+1)
//   + WorkSurface (W+64)*(H+65) + SpriteSurface 1920*1081 + the X image W*H
// pixels at the saver's 2 or 4 bytes each: at this limit about 1.4 GB, whatever the sides.
constexpr int64_t kMaxWindowArea = int64_t{8192} * 8192;

struct X11Host {
  DesktopRun* desktop;      // the options, the settings, the run; the desktop layer's
  DesktopMode mode;         // desktop->options.mode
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
  // The window's real size while it is larger than the saver draws in (0 while it is not): the
  // saver goes on at its last size in the corner, the rest kept black.
  int32_t oversizeWidth;
  int32_t oversizeHeight;
  int saidOversize;  // the one line about it has been written
  // --window: the screen as it was before our window showed, in the saver's format. The picture is
  // cut from it wherever the window manager puts the window and whatever size it is given, since
  // once the window shows, the screen under it cannot be read.
  std::vector<uint8_t> desktopShot;
  int32_t desktopWidth;
  int32_t desktopHeight;
  PlatformRect fpsArea;  // the primary monitor's part of the window, or the whole window
  // Our own windows and the real root lie over the screen's monitors, which the saver is told
  // of; a window another program made is one monitor (xscreensaver gives each its own window).
  int followsMonitors;
  int32_t onRootX;  // where the window lies on the root
  int32_t onRootY;
  PlatformRect monitors[kMostMonitors];  // the monitors the saver was told of; none: the window
  int32_t monitorCount;
};

// x11_window.cpp
int RefuseLargeWindow(const char* what, int32_t width, int32_t height);
void ChooseSaverDepth(X11Host& host);
void OpenSaverDisplay(X11Host& host);
int UseForeignWindow(X11Host& host);
int UseOwnWindow(X11Host& host);
int ShowOwnWindow(X11Host& host);
void FillBlack(X11Host& host);
void Repaint(X11Host& host);
int MakePresenter(X11Host& host);
void ReleaseX(X11Host& host);

// x11_picture.cpp
int ReadFromX(X11Host& host, Drawable source, const CopyRect& rect, uint8_t* target,
              int32_t targetStride);
void TakeDesktopPicture(X11Host& host, Drawable source, int32_t sourceWidth, int32_t sourceHeight,
                        int32_t x, int32_t y);
void TakeDesktopSnapshot(X11Host& host, Window root, int32_t width, int32_t height);
void PictureFromSnapshot(X11Host& host);
GetImageResult PictureFromGetImage(X11Host& host);
// After a resize: the picture at the new size on the fresh in-memory screen, `oldPicture` being
// the old screen's (oldStride bytes a row, oldWidth x oldHeight).
void PictureAfterResize(X11Host& host, const std::vector<uint8_t>& oldPicture, int32_t oldStride,
                        int32_t oldWidth, int32_t oldHeight);

// x11_events.cpp
int SizeChanged(X11Host& host);
int OwnPlaceChanged(X11Host& host);
int DispatchX11Events(void* context);
int PrepareX11Wait(void* context, pollfd* fd);
int FinishX11Wait(void* context, int revents);
int X11ChangeSettled(void* context);

// x11_host.cpp
int FollowNewSize(X11Host& host);

}  // namespace x11host
