// SPDX-License-Identifier: MIT
#include "platform/wayland/wayland_layout.h"

#include <algorithm>

// Picks a leading output, queues the rest behind it, sizes buffers and packs them left to right
// into one screen. The functions work on their arguments alone and keep no state between calls.
// Choosing and packing report failure as -1, which a caller has to check before it uses the index
// or the rectangles.
int32_t ChooseFirstOutput(const std::vector<std::string>& names, const std::string& wanted) {
  if (names.empty()) return -1;
  if (wanted.empty()) return 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == wanted) return static_cast<int32_t>(i);
  }
  return -1;
}

std::vector<int32_t> OutputOrder(int32_t count, int32_t first) {
  std::vector<int32_t> order;
  // A `first` out of range, such as -1, adds nothing here and the loop lists every index. Count 3
  // with first 1 gives 1, 0, 2.
  if (first >= 0 && first < count) order.push_back(first);
  for (int32_t i = 0; i < count; ++i) {
    if (i != first) order.push_back(i);
  }
  return order;
}

void FullScreenBufferSize(int32_t configuredWidth, int32_t configuredHeight, int32_t scale,
                          int32_t modeWidth, int32_t modeHeight, int32_t transform, int32_t* width,
                          int32_t* height) {
  if (scale < 1) scale = 1;
  if (configuredWidth > 0 && configuredHeight > 0) {
    *width = configuredWidth * scale;
    *height = configuredHeight * scale;
    return;
  }
  const bool turned = (transform & 1) != 0;  // 90 and 270, flipped or not
  *width = turned ? modeHeight : modeWidth;
  *height = turned ? modeWidth : modeHeight;
}

int LayOutOutputs(const int32_t* widths, const int32_t* heights, int32_t count, int32_t maxSide,
                  int64_t maxArea, PlatformRect* rects, int32_t* screenWidth,
                  int32_t* screenHeight) {
  count = std::min(count, kMostMonitors);
  int64_t x = 0, tallest = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (widths[i] <= 0 || heights[i] <= 0) return -1;
    // Widths 1920 and 1280 span 0 to 1920 and 1920 to 3200. Clamping keeps the casts in range; `x`
    // itself stays unclamped for the check after the loop.
    rects[i] =
        PlatformRect{static_cast<int32_t>(std::min<int64_t>(x, maxSide)), 0,
                     static_cast<int32_t>(std::min<int64_t>(x + widths[i], maxSide)), heights[i]};
    x += widths[i];
    tallest = std::max<int64_t>(tallest, heights[i]);
  }
  // The sides are tested first, so the 64-bit product cannot overflow.
  if (count <= 0 || x > maxSide || tallest > maxSide || x * tallest > maxArea) return -1;
  *screenWidth = static_cast<int32_t>(x);
  *screenHeight = static_cast<int32_t>(tallest);
  return 0;
}
