// SPDX-License-Identifier: MIT
// The screen's monitors as the saver sees them, from RandR's list, and the DPI the desktop asks
// programs to draw at.
#pragma once

#include <cstdint>

#include "platform/platform.h"

typedef struct _XDisplay Display;

// One monitor as RandR lists it, in root coordinates.
struct RandRMonitor {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  bool primary;
};

// The monitors a window at (windowX, windowY) of width x height lies over, in its coordinates and
// cut to it, the primary first and the others in the server's order, at most kMostMonitors (a
// primary listed late still gets in). Monitors outside the window are left out. Returns how many
// were written to `rects`.
int32_t MonitorsInWindow(const RandRMonitor* list, int32_t count, int32_t windowX, int32_t windowY,
                         int32_t width, int32_t height, PlatformRect* rects);

// The same from the server's own list (RandR 1.5 monitors); 0 when the server cannot tell.
int32_t QueryMonitorsInWindow(Display* display, int32_t windowX, int32_t windowY, int32_t width,
                              int32_t height, PlatformRect* rects);

// Xft.dpi from a resource database's text (as the server's RESOURCE_MANAGER property holds it),
// rounded to a whole number: the DPI desktops set for scaled screens. 96 when it is missing or no
// number from 1 to 10000.
int32_t DpiFromResources(const char* resources);
// The same for the display's own resources.
int32_t QueryDisplayDpi(Display* display);
