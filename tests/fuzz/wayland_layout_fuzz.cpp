// SPDX-License-Identifier: MIT
// The Wayland host's sizes and pictures on arbitrary numbers: what a compositor configures
// (sizes, scales, modes, transforms) for up to kMostMonitors outputs, laid out side by side, and
// grim's PNG bytes, decoded and cut to a view's middle and put on a screen as the host does. No
// crash, no overflow (UBSan), no read outside the bytes; a size accepted is within the limits, a
// layout accepted is side by side on its screen, the outputs kept of a layout refused lay out, a
// picture cut is as big as it says.
//
// Input: one byte, the number of outputs (modulo kMostMonitors + 1); then six little-endian
// 32-bit numbers an output (configured width and height, scale, mode width and height,
// transform); then the PNG.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/desktop_picture.h"
#include "platform/wayland/wayland_layout.h"
#include "platform/wayland/wayland_picture.h"

namespace {

// The host's limits (x11_options.h and wayland_host.cpp).
constexpr int32_t kSide = 16384;
constexpr int64_t kArea = int64_t{8192} * 8192;
// A screen the picture goes on, at most this big: the host's would be up to 256 MB.
constexpr int32_t kMostScreenSide = 96;

int32_t Take32(const uint8_t*& data, size_t& size) {
  uint32_t value = 0;
  for (int byte = 0; byte < 4; ++byte) {
    const uint32_t next = size > 0 ? *data : 0;
    if (size > 0) ++data, --size;
    value |= next << (8 * byte);
  }
  int32_t signedValue;
  std::memcpy(&signedValue, &value, sizeof value);
  return signedValue;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t count = size > 0 ? data[0] % (kMostMonitors + 1) : 0;
  if (size > 0) ++data, --size;
  int32_t widths[kMostMonitors] = {}, heights[kMostMonitors] = {};
  for (int32_t i = 0; i < count; ++i) {
    const int32_t configuredWidth = Take32(data, size), configuredHeight = Take32(data, size);
    const int32_t scale = Take32(data, size);
    const int32_t modeWidth = Take32(data, size), modeHeight = Take32(data, size);
    const int32_t transform = Take32(data, size);
    const int32_t usable = UsableScale(scale);
    if (usable < 1 || usable > kMostOutputScale) std::abort();
    int32_t w = -7, h = -7;
    if (FullScreenBufferSize(configuredWidth, configuredHeight, scale, modeWidth, modeHeight,
                             transform, kSide, &w, &h) == 0) {
      if (w < 1 || h < 1 || w > kSide || h > kSide) std::abort();
    } else if (w != -7 || h != -7) {
      std::abort();  // a refusal leaves the sizes alone
    }
    // Refused sizes are laid out too: the layout must refuse them itself.
    widths[i] = w;
    heights[i] = h;
  }
  PlatformRect rects[kMostMonitors] = {};
  int32_t screenWidth = 0, screenHeight = 0;
  if (LayOutOutputs(widths, heights, count, kSide, kArea, rects, &screenWidth, &screenHeight) ==
      0) {
    if (screenWidth < 1 || screenHeight < 1 || screenWidth > kSide || screenHeight > kSide ||
        int64_t{screenWidth} * screenHeight > kArea)
      std::abort();
    int32_t x = 0;
    for (int32_t i = 0; i < count; ++i) {
      const PlatformRect& r = rects[i];
      if (r.left != x || r.top != 0 || r.right - r.left != widths[i] || r.bottom != heights[i] ||
          r.right > screenWidth || r.bottom > screenHeight)
        std::abort();
      x = r.right;
    }
    if (x != screenWidth) std::abort();
  } else {
    // A relayout while the saver runs keeps those that fit: they must lay out.
    bool kept[kMostMonitors] = {};
    const int32_t keeping = KeepOutputsThatFit(widths, heights, count, kSide, kArea, kept);
    int32_t keptWidths[kMostMonitors], keptHeights[kMostMonitors], k = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (!kept[i]) continue;
      keptWidths[k] = widths[i];
      keptHeights[k] = heights[i];
      ++k;
    }
    if (k != keeping || keeping < 0 || keeping > count) std::abort();
    if (keeping > 0 && LayOutOutputs(keptWidths, keptHeights, keeping, kSide, kArea, rects,
                                     &screenWidth, &screenHeight) != 0)
      std::abort();
  }

  RgbPicture picture{};
  std::string error;
  if (DecodePngPicture(data, size, &picture, &error) != 0) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3)
    std::abort();
  // The view a window would have over its output: the first buffer's size, or the first
  // output's numbers taken as one, kept to a small screen.
  int32_t viewWidth = count > 0 && widths[0] > 0 ? widths[0] : picture.width + 1;
  int32_t viewHeight = count > 0 && heights[0] > 0 ? heights[0] : picture.height + 1;
  viewWidth = viewWidth > kMostScreenSide ? kMostScreenSide : viewWidth;
  viewHeight = viewHeight > kMostScreenSide ? kMostScreenSide : viewHeight;
  const RgbPicture middle = MiddleOfPicture(picture, viewWidth, viewHeight);
  if (middle.width != (viewWidth < picture.width ? viewWidth : picture.width) ||
      middle.height != (viewHeight < picture.height ? viewHeight : picture.height) ||
      middle.rgb.size() != static_cast<size_t>(middle.width) * middle.height * 3)
    std::abort();
  const int32_t stride = viewWidth * 4;
  std::vector<uint8_t> screen(static_cast<size_t>(stride) * viewHeight);
  PutPictureOnScreen(middle, screen.data(), stride, viewWidth, viewHeight, 32);
  return 0;
}
