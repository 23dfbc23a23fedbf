// SPDX-License-Identifier: MIT
// The Wayland outputs' sizes and places: what a compositor sends is outside input, and its
// absurd numbers must come back refused, never wrapped into a small or negative size.
#include "platform/wayland/wayland_layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

constexpr int32_t kSide = 16384;
constexpr int64_t kArea = int64_t{8192} * 8192;

TEST(WaylandLayout, BufferSizeIsTheConfigureTimesTheScaleOrTheTurnedModeWithinTheLimit) {
  const struct {
    int32_t configuredWidth, configuredHeight, scale, modeWidth, modeHeight, transform;
    int status;
    int32_t width, height;
  } cases[] = {
      {1280, 720, 1, 9999, 9999, 0, 0, 1280, 720},
      {640, 360, 2, 1280, 720, 0, 0, 1280, 720},
      {640, 360, 0, 1280, 720, 0, 0, 640, 360},  // no scale sent: 1
      {640, 360, -3, 1280, 720, 0, 0, 640, 360},
      {0, 0, 2, 1920, 1080, 0, 0, 1920, 1080},  // left to us: the mode
      {0, 0, 1, 1920, 1080, 1, 0, 1080, 1920},  // 90 degrees
      {0, 0, 1, 1920, 1080, 7, 0, 1080, 1920},  // flipped, 270
      {0, 0, 1, 1920, 1080, 6, 0, 1920, 1080},  // flipped, 180
      {1280, 0, 1, 800, 600, 0, 0, 800, 600},   // half a configure: the mode
      {8192, 8192, 2, 0, 0, 0, 0, 16384, 16384},
      {8193, 100, 2, 0, 0, 0, -1, 0, 0},  // a side over the limit
      // Products that overflow 32 bits, and scales past any real one.
      {662026, 5391432, 1, 0, 0, 0, -1, 0, 0},
      {200, 100, 5391432, 0, 0, 0, -1, 0, 0},  // 20000 wide at the most scale
      {65536, 65536, 65536, 0, 0, 0, -1, 0, 0},
      {INT32_MAX, INT32_MAX, INT32_MAX, 0, 0, 0, -1, 0, 0},
      {100, 100, INT32_MAX, 0, 0, 0, 0, 10000, 10000},  // counts as the most scale
      {0, 0, 1, 0, 1080, 0, -1, 0, 0},                  // an empty mode
      {0, 0, 1, -1920, 1080, 0, -1, 0, 0},
      {0, 0, 1, INT32_MAX, INT32_MAX, 0, -1, 0, 0},
      {0, 0, 1, 1920, 1080, INT32_MIN, 0, 1920, 1080},  // an unknown transform turns nothing
  };
  for (const auto& c : cases) {
    int32_t width = 0, height = 0;
    EXPECT_EQ(FullScreenBufferSize(c.configuredWidth, c.configuredHeight, c.scale, c.modeWidth,
                                   c.modeHeight, c.transform, kSide, &width, &height),
              c.status)
        << c.configuredWidth << "x" << c.configuredHeight << " scale " << c.scale;
    EXPECT_EQ(width, c.width) << c.configuredWidth << "x" << c.configuredHeight;
    EXPECT_EQ(height, c.height) << c.configuredWidth << "x" << c.configuredHeight;
  }
}

TEST(WaylandLayout, ScalesPastAnyRealOneCountAsTheMost) {
  const struct {
    int32_t scale, usable;
  } cases[] = {{1, 1},
               {2, 2},
               {3, 3},
               {0, 1},
               {-5, 1},
               {INT32_MIN, 1},
               {kMostOutputScale, kMostOutputScale},
               {5391432, kMostOutputScale},
               {INT32_MAX, kMostOutputScale}};
  for (const auto& c : cases) EXPECT_EQ(UsableScale(c.scale), c.usable) << c.scale;
}

TEST(WaylandLayout, OutputsLieSideBySideOrAreRefusedWithNothingFilled) {
  const struct {
    std::vector<int32_t> widths, heights;
    int status;
    int32_t screenWidth, screenHeight;
  } cases[] = {
      {{1280}, {720}, 0, 1280, 720},
      {{1280, 1024}, {720, 768}, 0, 2304, 768},
      {{8192, 8192}, {4096, 4096}, 0, 16384, 4096},
      {{8192, 8193}, {100, 100}, -1, 0, 0},   // past the widest screen
      {{8192, 8192}, {4097, 100}, -1, 0, 0},  // past the largest area
      {{16384}, {16384}, -1, 0, 0},
      {{1280, 0}, {720, 720}, -1, 0, 0},  // an empty buffer
      {{1280}, {-720}, -1, 0, 0},
      {{}, {}, -1, 0, 0},
      // Sums and products past 32 and near 64 bits.
      {{INT32_MAX, INT32_MAX}, {1, 1}, -1, 0, 0},
      {{662026}, {5391432}, -1, 0, 0},
      {std::vector<int32_t>(kMostMonitors, INT32_MAX),
       std::vector<int32_t>(kMostMonitors, INT32_MAX), -1, 0, 0},
      {std::vector<int32_t>(kMostMonitors, 1024), std::vector<int32_t>(kMostMonitors, 768), 0,
       16384, 768},
  };
  for (const auto& c : cases) {
    PlatformRect rects[kMostMonitors] = {};
    int32_t screenWidth = 0, screenHeight = 0;
    const int32_t count = static_cast<int32_t>(c.widths.size());
    EXPECT_EQ(LayOutOutputs(c.widths.data(), c.heights.data(), count, kSide, kArea, rects,
                            &screenWidth, &screenHeight),
              c.status)
        << count << " outputs, the first " << (count > 0 ? c.widths[0] : 0);
    EXPECT_EQ(screenWidth, c.screenWidth);
    EXPECT_EQ(screenHeight, c.screenHeight);
    int32_t x = 0;
    for (int32_t i = 0; i < count; ++i) {
      const PlatformRect expected =
          c.status == 0 ? PlatformRect{x, 0, x + c.widths[i], c.heights[i]} : PlatformRect{};
      EXPECT_EQ(rects[i].left, expected.left) << i;
      EXPECT_EQ(rects[i].right, expected.right) << i;
      EXPECT_EQ(rects[i].bottom, expected.bottom) << i;
      if (c.status == 0) x += c.widths[i];
    }
  }
}

// While the saver runs, outputs that no longer fit beside the others are left out (black), in
// the order given: the first that fits is kept, later ones while there is room.
TEST(WaylandLayout, OutputsThatDoNotFitAreLeftOutInOrder) {
  const struct {
    std::vector<int32_t> widths, heights;
    std::vector<bool> kept;
  } cases[] = {
      {{1280, 1024}, {720, 768}, {true, true}},
      {{1280, 16000}, {720, 200}, {true, false}},  // too wide beside the first
      {{1280, 16000, 1024}, {720, 200, 768}, {true, false, true}},
      {{17000, 1280}, {100, 720}, {false, true}},              // the first alone too wide
      {{1280, 8192}, {720, 8192}, {true, false}},              // too much area beside it
      {{1280, 0, 1024}, {720, 768, 0}, {true, false, false}},  // empty sizes
      {{INT32_MAX, INT32_MAX, 640}, {INT32_MAX, 1, 480}, {false, false, true}},
      {{16384}, {4096}, {true}},
  };
  for (const auto& c : cases) {
    const int32_t count = static_cast<int32_t>(c.widths.size());
    bool kept[kMostMonitors] = {};
    int32_t expected = 0;
    for (bool k : c.kept) expected += k ? 1 : 0;
    EXPECT_EQ(KeepOutputsThatFit(c.widths.data(), c.heights.data(), count, kSide, kArea, kept),
              expected)
        << c.widths[0] << " and " << count - 1 << " more";
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(kept[i], c.kept[i]) << c.widths[0] << ", " << i;
  }
}

}  // namespace
