// SPDX-License-Identifier: MIT
#include "platform/wayland/wayland_layout.h"

#include <algorithm>

// Everything here is arithmetic on names and sizes, with no state kept between calls. The index
// from ChooseFirstOutput can go straight to OutputOrder as `first`, where its -1 leaves the listed
// order unchanged. FullScreenBufferSize works out one buffer, with UsableScale bounding its
// multiplication. LayOutOutputs and KeepOutputsThatFit hold a row of such sizes to the same
// limits, but the former refuses the whole row where the latter skips single entries.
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
  // A `first` outside the list is dropped here and the loop then takes every index: count 3 gives
  // 2, 0, 1 for first 2, and 0, 1, 2 for first -1.
  if (first >= 0 && first < count) order.push_back(first);
  for (int32_t i = 0; i < count; ++i) {
    if (i != first) order.push_back(i);
  }
  return order;
}

int32_t UsableScale(int32_t scale) {
  return std::min(std::max(scale, 1), kMostOutputScale);
}

int FullScreenBufferSize(int32_t configuredWidth, int32_t configuredHeight, int32_t scale,
                         int32_t modeWidth, int32_t modeHeight, int32_t transform, int32_t maxSide,
                         int32_t* width, int32_t* height) {
  int64_t w = 0, h = 0;
  if (configuredWidth > 0 && configuredHeight > 0) {
    // Both are at most INT32_MAX and the scale at most kMostOutputScale: no 64-bit overflow.
    w = int64_t{configuredWidth} * UsableScale(scale);
    h = int64_t{configuredHeight} * UsableScale(scale);
  } else {
    const bool turned = (transform & 1) != 0;  // 90 and 270, flipped or not
    w = turned ? modeHeight : modeWidth;
    h = turned ? modeWidth : modeHeight;
  }
  // Still in 64 bits, so an oversized product is refused before the casts below could cut it
  // short.
  if (w <= 0 || h <= 0 || w > maxSide || h > maxSide) return -1;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return 0;
}

int LayOutOutputs(const int32_t* widths, const int32_t* heights, int32_t count, int32_t maxSide,
                  int64_t maxArea, PlatformRect* rects, int32_t* screenWidth,
                  int32_t* screenHeight) {
  count = std::min(count, kMostMonitors);
  if (count <= 0) return -1;
  // Every side within the limit first: then the sum of kMostMonitors of them and its product
  // with the tallest stay far inside 64 bits.
  int64_t wide = 0, tallest = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (widths[i] <= 0 || heights[i] <= 0 || widths[i] > maxSide || heights[i] > maxSide) return -1;
    wide += widths[i];
    tallest = std::max<int64_t>(tallest, heights[i]);
  }
  // The screen is one rectangle, so shorter outputs count at the tallest one's height too.
  if (wide > maxSide || wide * tallest > maxArea) return -1;
  int32_t x = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Buffers of 1920x1080 and 1280x1024 become {0, 0, 1920, 1080} and {1920, 0, 3200, 1024}, on a
    // 3200x1080 screen.
    rects[i] = PlatformRect{x, 0, x + widths[i], heights[i]};
    x += widths[i];
  }
  *screenWidth = x;
  *screenHeight = static_cast<int32_t>(tallest);
  return 0;
}

int32_t KeepOutputsThatFit(const int32_t* widths, const int32_t* heights, int32_t count,
                           int32_t maxSide, int64_t maxArea, bool* kept) {
  // Entries of `kept` from kMostMonitors on are not written.
  count = std::min(count, kMostMonitors);
  int64_t wide = 0, tallest = 0;
  int32_t keeping = 0;
  for (int32_t i = 0; i < count; ++i) {
    kept[i] = false;
    if (widths[i] <= 0 || heights[i] <= 0 || widths[i] > maxSide || heights[i] > maxSide) continue;
    const int64_t nowWide = wide + widths[i];
    const int64_t nowTallest = std::max<int64_t>(tallest, heights[i]);
    // A skipped output leaves both totals alone, so a later one may still fit: with maxSide 4000
    // and area to spare, widths 3000, 2000, 800 keep the first and third.
    if (nowWide > maxSide || nowWide * nowTallest > maxArea) continue;
    kept[i] = true;
    wide = nowWide;
    tallest = nowTallest;
    ++keeping;
  }
  return keeping;
}
