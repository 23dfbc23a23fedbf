// SPDX-License-Identifier: MIT
// Drawing surfaces: top-down device-independent bitmaps in the display's pixel format, each
// selected into its own memory device context, which is its identity.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct DrawingSurface {
  PlatformDc dc;
  PlatformBitmap bitmap;
  PlatformBitmap previousBitmap;
  uint8_t* pixels;  // first byte of the top row
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  int32_t bytesPerPixel;
  int32_t rowStride;  // width x bytesPerPixel rounded up to a multiple of 4
  bool overWindow;    // its rows are the window's own pixels (see CreateSurfaceOverWindow)
};

constexpr int32_t kSpriteSurfaceWidth = 1920;
constexpr int32_t kSpriteSurfaceHeight = 1081;
// Screen pixel (0, 0) lies at this offset in the WorkSurface, on both axes.
constexpr int32_t kWorkMargin = 32;
// The ScreenSurface, the WorkSurface and the full-screen flake field are one row taller than the
// screen (and margins). The background and present copies take the field's height less this row,
// so it never shows.
constexpr int32_t kExtraRowBelowScreen = 1;
// The WorkSurface of a screen of width x height: the screen with kWorkMargin all round and the
// extra row below. Worked out here alone: the saver makes the surface of this size, and a host that
// lends it memory around its window's pixels makes room of this size.
constexpr int32_t WorkSurfaceWidth(int32_t screenWidth) {
  return screenWidth + 2 * kWorkMargin;
}
constexpr int32_t WorkSurfaceHeight(int32_t screenHeight) {
  return screenHeight + 2 * kWorkMargin + kExtraRowBelowScreen;
}

// Bytes from one row to the next for a surface of this width and depth.
int32_t SurfaceRowStride(int32_t width, int32_t bitsPerPixel);
// The 40-byte header that describes a surface to the platform.
BitmapInfoHeader SurfaceHeader(int32_t width, int32_t height, int32_t bitsPerPixel);

// Creates `surface` against `windowDc`. 0 when done; -1 when the section or the device context
// cannot be made, in which case whatever was made is released and the record stays empty.
int CreateDrawingSurface(DrawingSurface* surface, PlatformDc windowDc, int32_t width,
                         int32_t height, int32_t bitsPerPixel);
// The same, preferring a section laid over the window's own pixels, the window's (0, 0) at
// (windowX, windowY), where the platform can make one: then presenting from the surface to the
// window at the matching place copies nothing.
int CreateSurfaceOverWindow(DrawingSurface* surface, PlatformDc windowDc, int32_t width,
                            int32_t height, int32_t bitsPerPixel, int32_t windowX, int32_t windowY);
// Release, in two halves so the saver can free all bitmaps before all device contexts. Each acts
// only on what the record holds and clears it.
void ReleaseSurfaceBitmap(DrawingSurface* surface);
void ReleaseSurfaceDc(DrawingSurface* surface);
