// SPDX-License-Identifier: MIT
#include "platform/headless/monitor_list.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "imaging/platform_rect.h"
#include "platform/options/option_table.h"

namespace {

// Digits up to one of `stops` (or the end); moves *at past them. False when there are none or
// the number is above `maximum`.
bool ReadPart(const char** at, const char* stops, int64_t maximum, int64_t* value) {
  // On failure *at stays where it was. Zero passes here, which X and Y need; the caller refuses it
  // for the sides.
  const char* start = *at;
  const char* end = start;
  while (*end != '\0' && std::strchr(stops, *end) == nullptr) ++end;
  if (ReadDecimal(start, static_cast<size_t>(end - start), 9, value) != 0 || *value > maximum)
    return false;
  *at = end;
  return true;
}

}  // namespace

// After -1 the list may hold the monitors read so far, not yet moved, with a screen size of 0, so
// it is usable only after 0.
int ReadMonitorList(const char* text, int32_t maxSide, int64_t maxArea, MonitorList* list,
                    std::string* reason) {
  *list = MonitorList{};
  const char* at = text;
  for (;;) {
    // Tested before a monitor is read, so the store below stays inside the array, yet a list of
    // exactly kMostMonitors passes.
    if (list->count == kMostMonitors) {
      *reason = "has more than " + std::to_string(kMostMonitors) + " monitors";
      return -1;
    }
    int64_t w = 0, h = 0, x = 0, y = 0;
    // The order matters: each separator is tested only after its number was read, and at the end
    // of the text the test fails and || stops before anything past the terminator is read.
    if (!ReadPart(&at, "x", maxSide, &w) || *at++ != 'x' || !ReadPart(&at, "+", maxSide, &h) ||
        *at++ != '+' || !ReadPart(&at, "+", maxSide, &x) || *at++ != '+' ||
        !ReadPart(&at, ",", maxSide, &y) || w == 0 || h == 0) {
      *reason = "is not WxH+X+Y[,WxH+X+Y...] with sides of 1 to " + std::to_string(maxSide);
      return -1;
    }
    const PlatformRect r{static_cast<int32_t>(x), static_cast<int32_t>(y),
                         static_cast<int32_t>(x + w), static_cast<int32_t>(y + h)};
    for (int32_t i = 0; i < list->count; ++i) {
      PlatformRect both{};
      if (RectIntersection(list->monitors[i], r, &both)) {
        *reason = "has monitors that overlap";
        return -1;
      }
    }
    list->monitors[list->count++] = r;
    if (*at == '\0') break;
    ++at;  // the comma
  }
  // The loop ends only after storing a monitor, so the first exists.
  PlatformRect around = list->monitors[0];
  for (int32_t i = 1; i < list->count; ++i) around = RectUnion(around, list->monitors[i]);
  const int64_t width = around.right - around.left, height = around.bottom - around.top;
  if (width > maxSide || height > maxSide || width * height > maxArea) {
    *reason = "makes a screen larger than the size limits";
    return -1;
  }
  // "800x600+100+0,640x480+900+0" spans 100 to 1540: the lefts become 0 and 800, the screen 1440
  // wide.
  for (int32_t i = 0; i < list->count; ++i) {
    PlatformRect& m = list->monitors[i];
    m = PlatformRect{m.left - around.left, m.top - around.top, m.right - around.left,
                     m.bottom - around.top};
  }
  list->screenWidth = static_cast<int32_t>(width);
  list->screenHeight = static_cast<int32_t>(height);
  return 0;
}
