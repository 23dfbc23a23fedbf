// SPDX-License-Identifier: MIT
// Putting the saver's frames on an X drawable: through a shared-memory image where the server
// offers one, else through an ordinary image sent down the connection.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>

#include "platform/platform.h"
#include "platform/x11/x11_pixels.h"

struct X11Presenter {
  Display* display;
  Drawable drawable;
  GC gc;
  XImage* image;  // the frame in the visual's layout, allocated once
  XShmSegmentInfo shm;
  int usesShm;
  int32_t width;  // the frame's size
  int32_t height;
  int32_t imageX;  // where the frame's (0, 0) lies in the image, which may be larger
  int32_t imageY;
  int saverBits;  // the layout of the frames handed in: 16 or 32
  VisualFormat format;
  Visual* visual;
  int depth;
  XImage* overlay;  // SetPresenterOverlay's picture, or null
  int32_t overlayX;
  int32_t overlayY;
};

// Sets up presenting width x height frames of `saverBits` onto `drawable`, whose visual and depth
// are given. `allowShm` 0 forces the plain path. `extent`, when given, is the part of the plane
// the image covers, in frame coordinates, around the frame: room for a saver to compose in (only
// the frame's part is ever put). Returns 0, or -1 when no image could be made.
int CreatePresenter(X11Presenter* presenter, Display* display, Drawable drawable, Visual* visual,
                    int depth, int32_t width, int32_t height, int saverBits, int allowShm,
                    const PlatformRect* extent = nullptr);

// Converts one frame into the image and puts it on the drawable; returns when the server has
// taken it, so the caller may write the next frame at once.
void PresentToX11Window(X11Presenter* presenter, const uint8_t* pixels, int32_t rowStride);

// How the changed rectangles of a frame go to the server.
enum X11DamagePut : int32_t {
  kPutEachRect,      // one put request per rectangle
  kPutWithClipList,  // one put of their bounding box, the rectangles as the GC's clip list
};

// Converts only `rects` (frame coordinates, inside the frame) of the frame into the image, which
// keeps the rest of the last frame, and puts them on the drawable.
void PresentRectsToX11Window(X11Presenter* presenter, const uint8_t* pixels, int32_t rowStride,
                             const PlatformRect* rects, int32_t count, X11DamagePut how);

// Puts the image as it stands (the last frame, or what was presented before the first) on the
// drawable again, for an Expose. Safe on another thread than the one presenting frames: the two
// take turns on the presenter's connection.
void RepaintX11Window(X11Presenter* presenter);

// The image's memory (its first row, the extent's top) when frames in the saver's format are
// already in the visual's layout, so the saver can present straight into it; null otherwise.
uint8_t* FramesGoStraightIntoImage(const X11Presenter& presenter, int32_t* rowStride);
// Puts `rects` of the image, which already holds them, on the drawable.
void PutRectsToX11Window(X11Presenter* presenter, const PlatformRect* rects, int32_t count);

// A small picture of its own (the -fps reading) put over the drawable at (x, y) after every put
// of the presenter, a frame's, its rectangles' or a repaint's, in the same round trip: those puts
// may cover its place. It is never part of the frame's image, so the frames stay the saver's own.
// `pixels` are width x height in the saver's 32-bit format, `rowStride` bytes a row; it goes on
// the drawable with the next put. Safe on the thread presenting frames. 0, or -1 when no image
// could be made (the picture is then left off).
int SetPresenterOverlay(X11Presenter* presenter, const uint8_t* pixels, int32_t rowStride,
                        int32_t width, int32_t height, int32_t x, int32_t y);

void DestroyPresenter(X11Presenter* presenter);

// The layout of ZPixmap images of `depth` on this display with `visual`'s masks.
VisualFormat FormatOfVisual(Display* display, Visual* visual, int depth);

// X errors are expected here (a window that vanished, a server without shared memory for us):
// they are counted, never fatal. Safe from any thread.
void InstallX11ErrorTrap();
unsigned long X11ErrorCount();
