// SPDX-License-Identifier: MIT
// The value of `hopfall render --monitors`: a layout of monitors written "WxH+X+Y,WxH+X+Y,...",
// the first the primary. A pure function of the text, so it can be tested and fuzzed alone.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

struct MonitorList {
  int32_t count;
  // Screen coordinates: moved so that the smallest rectangle around them all starts at 0,0.
  PlatformRect monitors[kMostMonitors];
  int32_t screenWidth;  // that rectangle's size: the screen the frames show
  int32_t screenHeight;
};

// Each side 1..maxSide, X and Y 0..maxSide, the screen each side up to maxSide and at most
// maxArea pixels; monitors may touch but not overlap. 0, or -1 with the reason (a few words, no
// value echoed) in *reason.
int ReadMonitorList(const char* text, int32_t maxSide, int64_t maxArea, MonitorList* list,
                    std::string* reason);
