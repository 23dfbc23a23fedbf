// SPDX-License-Identifier: MIT
#include "platform/x11/x11_monitors.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "imaging/platform_rect.h"

// Turns RandR's monitor list into rectangles in a window's own coordinates, and reads the drawing
// DPI from the X resource text. QueryMonitorsInWindow copies the server's list into plain records
// and hands them to MonitorsInWindow, so the cutting and ordering need no display;
// DpiFromResources is split from QueryDisplayDpi in the same way. `rects` must have room for
// kMostMonitors entries. No usable list gives 0, and no usable DPI gives 96.
int32_t MonitorsInWindow(const RandRMonitor* list, int32_t count, int32_t windowX, int32_t windowY,
                         int32_t width, int32_t height, PlatformRect* rects) {
  int32_t found = 0;
  for (int32_t i = 0; i < count; ++i) {
    const RandRMonitor& m = list[i];
    const PlatformRect inWindow{m.x - windowX, m.y - windowY, m.x + m.width - windowX,
                                m.y + m.height - windowY};
    PlatformRect r{};
    if (!RectIntersection(inWindow, PlatformRect{0, 0, width, height}, &r)) continue;
    if (m.primary && found > 0) {
      // To the front; when the table is full the last one makes room.
      const int32_t kept = std::min(found, kMostMonitors - 1);
      // The ranges overlap by all but one entry, so the copy runs from the back. A full table
      // keeps kMostMonitors - 1 entries and ends full again.
      std::copy_backward(rects, rects + kept, rects + kept + 1);
      rects[0] = r;
      found = kept + 1;
    } else if (found < kMostMonitors) {
      rects[found++] = r;
    }
  }
  return found;
}

int32_t QueryMonitorsInWindow(Display* display, int32_t windowX, int32_t windowY, int32_t width,
                              int32_t height, PlatformRect* rects) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // Monitor lists came with RandR 1.5, which this sum makes 105; 1.4 makes 104 and is refused.
  if (!XRRQueryExtension(display, &eventBase, &errorBase) ||
      !XRRQueryVersion(display, &major, &minor) || major * 100 + minor < 105)
    return 0;
  int count = 0;
  XRRMonitorInfo* list = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  if (list == nullptr) return 0;
  std::vector<RandRMonitor> monitors;
  for (int i = 0; i < count; ++i) {
    monitors.push_back(
        RandRMonitor{list[i].x, list[i].y, list[i].width, list[i].height, list[i].primary != 0});
  }
  XRRFreeMonitors(list);
  return MonitorsInWindow(monitors.data(), static_cast<int32_t>(monitors.size()), windowX, windowY,
                          width, height, rects);
}

int32_t DpiFromResources(const char* resources) {
  constexpr int32_t kDefaultDpi = 96;
  if (resources == nullptr) return kDefaultDpi;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (database == nullptr) return kDefaultDpi;
  char* type = nullptr;
  XrmValue value{};
  int32_t dpi = kDefaultDpi;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
    char* end = nullptr;
    const double read = std::strtod(value.addr, &end);
    // The range test also turns away NaN and keeps the cast within int32_t; 143.6 becomes 144.
    if (end != value.addr && read >= 1 && read <= 10000) dpi = static_cast<int32_t>(read + 0.5);
  }
  XrmDestroyDatabase(database);
  return dpi;
}

int32_t QueryDisplayDpi(Display* display) {
  return DpiFromResources(XResourceManagerString(display));
}
