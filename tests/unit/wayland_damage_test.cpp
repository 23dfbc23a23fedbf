// SPDX-License-Identifier: MIT
// The damage a commit tells the compositor: every changed pixel inside it (else the compositor
// would show a stale one), no more than the tiles the changes touch, few rectangles, and no
// allocation once set up.
#include "platform/wayland/wayland_damage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Which pixels of a width x height buffer `rects` cover, counted per pixel.
std::vector<int> Coverage(const PlatformRect* rects, int32_t count, int32_t width, int32_t height) {
  std::vector<int> covered(static_cast<size_t>(width) * height, 0);
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t y = rects[i].top; y < rects[i].bottom; ++y) {
      for (int32_t x = rects[i].left; x < rects[i].right; ++x)
        ++covered[static_cast<size_t>(y) * width + x];
    }
  }
  return covered;
}

// Flakes' rectangles: `count` of 24x26 laid over the buffer in a fixed scatter, cut to it.
std::vector<PlatformRect> Scatter(int32_t count, int32_t width, int32_t height) {
  std::vector<PlatformRect> rects;
  uint32_t state = 12345;
  for (int32_t i = 0; i < count; ++i) {
    state = state * 214013 + 2531011;
    const int32_t x = static_cast<int32_t>((state >> 16) % static_cast<uint32_t>(width + 20)) - 10;
    state = state * 214013 + 2531011;
    const int32_t y = static_cast<int32_t>((state >> 16) % static_cast<uint32_t>(height + 20)) - 10;
    PlatformRect r{std::max(x, 0), std::max(y, 0), std::min(x + 24, width),
                   std::min(y + 26, height)};
    if (r.left < r.right && r.top < r.bottom) rects.push_back(r);
  }
  return rects;
}

TEST(WaylandDamage, ManyRectanglesBecomeTheTilesTheyTouchAndCoverEveryChangedPixel) {
  const struct {
    const char* name;
    int32_t width, height, flakes;
  } cases[] = {
      {"sides of whole tiles", 320, 192, 40},
      {"sides of part tiles (the last column and row narrower)", 333, 201, 60},
      {"a buffer smaller than one tile", 12, 10, 30},
      {"crowded: nearly every tile", 256, 128, 400},
  };
  for (const auto& c : cases) {
    const std::vector<PlatformRect> changed = Scatter(c.flakes, c.width, c.height);
    ASSERT_GT(static_cast<int32_t>(changed.size()), kExactDamageRects) << c.name;
    DamageHint hint;
    SetUpDamageHint(&hint, c.width, c.height);
    int32_t told = 0;
    const PlatformRect* rects =
        HintDamage(&hint, changed.data(), static_cast<int32_t>(changed.size()), &told);
    const std::vector<int> want =
        Coverage(changed.data(), static_cast<int32_t>(changed.size()), c.width, c.height);
    for (int32_t i = 0; i < told; ++i) {
      ASSERT_TRUE(rects[i].left >= 0 && rects[i].top >= 0 && rects[i].right <= c.width &&
                  rects[i].bottom <= c.height && rects[i].left < rects[i].right &&
                  rects[i].top < rects[i].bottom)
          << c.name << ": rectangle " << i << " outside the buffer or empty";
    }
    const std::vector<int> got = Coverage(rects, told, c.width, c.height);
    // The tiles any change touches, and only those.
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        bool tileTouched = false;
        for (int32_t ty = y / kDamageTile * kDamageTile;
             ty < std::min((y / kDamageTile + 1) * kDamageTile, c.height) && !tileTouched; ++ty) {
          for (int32_t tx = x / kDamageTile * kDamageTile;
               tx < std::min((x / kDamageTile + 1) * kDamageTile, c.width); ++tx) {
            if (want[static_cast<size_t>(ty) * c.width + tx] > 0) {
              tileTouched = true;
              break;
            }
          }
        }
        const int g = got[static_cast<size_t>(y) * c.width + x];
        ASSERT_EQ(g, tileTouched ? 1 : 0) << c.name << ": pixel " << x << "," << y
                                          << (g > 1         ? " told twice"
                                              : tileTouched ? " changed and not told"
                                                            : " told unchanged");
      }
    }
    // One rectangle for each run of touched tiles in a row of tiles.
    const int32_t columns = (c.width + kDamageTile - 1) / kDamageTile;
    const int32_t rows = (c.height + kDamageTile - 1) / kDamageTile;
    int32_t runs = 0;
    for (int32_t ty = 0; ty < rows; ++ty) {
      bool before = false;
      for (int32_t tx = 0; tx < columns; ++tx) {
        const bool touched =
            got[static_cast<size_t>(ty * kDamageTile) * c.width + tx * kDamageTile] > 0;
        if (touched && !before) ++runs;
        before = touched;
      }
    }
    EXPECT_EQ(told, runs) << c.name;
    for (int32_t i = 0; i < told; ++i) {
      EXPECT_EQ(rects[i].top % kDamageTile, 0) << c.name;
      EXPECT_EQ(rects[i].left % kDamageTile, 0) << c.name;
    }
  }
}

TEST(WaylandDamage, FewRectanglesAreToldAsTheyAre) {
  DamageHint hint;
  SetUpDamageHint(&hint, 1920, 1080);
  const std::vector<PlatformRect> changed = Scatter(kExactDamageRects, 1920, 1080);
  ASSERT_EQ(static_cast<int32_t>(changed.size()), kExactDamageRects);
  int32_t told = -1;
  EXPECT_EQ(HintDamage(&hint, changed.data(), kExactDamageRects, &told), changed.data());
  EXPECT_EQ(told, kExactDamageRects);
  EXPECT_EQ(HintDamage(&hint, nullptr, 0, &told), nullptr);
  EXPECT_EQ(told, 0);
  // A hint never set up (a view with no buffer yet) tells the rectangles as they are.
  DamageHint none;
  const std::vector<PlatformRect> many = Scatter(50, 100, 100);
  EXPECT_EQ(HintDamage(&none, many.data(), static_cast<int32_t>(many.size()), &told), many.data());
}

// The most rectangles a hint can have, every other tile of every row: its room was made at set
// up, so no commit allocates.
TEST(WaylandDamage, TheWorstCaseFitsTheRoomMadeAtSetUp) {
  const int32_t width = 8 * kDamageTile + 5, height = 3 * kDamageTile;
  std::vector<PlatformRect> checks;
  for (int32_t ty = 0; ty < 3; ++ty) {
    for (int32_t tx = 0; tx < 9; tx += 2) {
      checks.push_back(PlatformRect{tx * kDamageTile, ty * kDamageTile,
                                    std::min(tx * kDamageTile + 2, width), ty * kDamageTile + 2});
    }
  }
  DamageHint hint;
  SetUpDamageHint(&hint, width, height);
  const PlatformRect* room = hint.rects.data();
  const size_t capacity = hint.rects.capacity();
  int32_t told = 0;
  const PlatformRect* rects =
      HintDamage(&hint, checks.data(), static_cast<int32_t>(checks.size()), &told);
  EXPECT_EQ(told, 15);
  EXPECT_EQ(rects, room);
  EXPECT_EQ(hint.rects.capacity(), capacity);
  EXPECT_EQ(rects[14].right, width);  // the last column is the buffer's narrower one
}

}  // namespace
