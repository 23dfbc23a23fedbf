// SPDX-License-Identifier: MIT
// The three things every layer does with rectangles: cut one to another, take the box around two,
// and tell an empty one. The frame loop, the lifecycle's paint and both desktop routes use these,
// so an edge means the same everywhere: left and top inside, right and bottom outside. Inline, so
// the hosts take them without linking the saver's core, and a frame's many calls cost nothing.
#pragma once

#include <algorithm>

#include "platform/platform.h"

// No pixel inside: a side of zero or less.
inline bool RectEmpty(const PlatformRect& r) {
  return r.left >= r.right || r.top >= r.bottom;
}

// The part of `a` inside `b` into *out; false when nothing is left (they do not meet, only touch,
// or one is empty), with *out empty.
inline bool RectIntersection(const PlatformRect& a, const PlatformRect& b, PlatformRect* out) {
  *out = PlatformRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                      std::min(a.bottom, b.bottom)};
  return !RectEmpty(*out);
}

// The smallest rectangle holding both. An empty one adds nothing, so a box grown from an empty
// start holds exactly the rectangles given.
inline PlatformRect RectUnion(const PlatformRect& a, const PlatformRect& b) {
  if (RectEmpty(a)) return b;
  if (RectEmpty(b)) return a;
  return PlatformRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                      std::max(a.bottom, b.bottom)};
}
