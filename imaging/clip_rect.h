// SPDX-License-Identifier: MIT
// Clipping of a copy rectangle against the two surfaces it joins. Every block copy, fill, bitmap
// conversion and host that moves pixels between surfaces clips through here, so an edge is
// treated the same everywhere. Inline, so the in-memory platform and the hosts take it without
// linking the saver's core.
#pragma once

#include <algorithm>
#include <cstdint>

// width x height pixels read at (sourceX, sourceY) of a source and written at (x, y) of a target.
struct CopyRect {
  int32_t x;
  int32_t y;
  int32_t sourceX;
  int32_t sourceY;
  int32_t width;
  int32_t height;
};

// Cuts `rect` down to the part whose target pixels lie inside 0..targetWidth x 0..targetHeight
// and whose source pixels lie inside 0..sourceWidth x 0..sourceHeight. A corner moved inwards
// moves the other corner by the same amount, so every pixel still lands where it would have.
// 1 with `rect` clipped when a pixel is left; 0, with `rect` as it was, when none is (also for a
// size of zero or less). Works in 64 bits, so no corner or size can overflow on the way.
inline int ClipCopyRect(CopyRect* rect, int32_t targetWidth, int32_t targetHeight,
                        int32_t sourceWidth, int32_t sourceHeight) {
  int64_t tx = rect->x, ty = rect->y, sx = rect->sourceX, sy = rect->sourceY;
  int64_t w = rect->width, h = rect->height;
  const int64_t shiftX = std::max<int64_t>({0, -tx, -sx});
  const int64_t shiftY = std::max<int64_t>({0, -ty, -sy});
  tx += shiftX, sx += shiftX, w -= shiftX;
  ty += shiftY, sy += shiftY, h -= shiftY;
  w = std::min<int64_t>({w, targetWidth - tx, sourceWidth - sx});
  h = std::min<int64_t>({h, targetHeight - ty, sourceHeight - sy});
  if (w <= 0 || h <= 0) return 0;
  *rect = CopyRect{static_cast<int32_t>(tx), static_cast<int32_t>(ty), static_cast<int32_t>(sx),
                   static_cast<int32_t>(sy), static_cast<int32_t>(w),  static_cast<int32_t>(h)};
  return 1;
}

// A rectangle of one surface alone (a fill), clipped as a copy of the surface onto itself: the
// source corner is set to the target corner, and the two stay equal.
inline int ClipFillRect(CopyRect* rect, int32_t width, int32_t height) {
  rect->sourceX = rect->x;
  rect->sourceY = rect->y;
  return ClipCopyRect(rect, width, height, width, height);
}
