// SPDX-License-Identifier: MIT
#include "imaging/clip_rect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "imaging/platform_rect.h"
#include "platform/soft/soft_platform.h"
#include "surface_rig.h"

namespace {

// A 10 x 8 target and a 6 x 5 source throughout, so each edge of each can be the one that cuts.
constexpr int32_t kTargetWidth = 10, kTargetHeight = 8, kSourceWidth = 6, kSourceHeight = 5;

// The braces hold x, y, sourceX, sourceY, width, height. A cut on the left or top moves the target
// and source corners by the same amount and shrinks the size by it. In "source left edge", {4, 2,
// -3, 0, 5, 2} loses 3 columns: x goes 4 to 7, sourceX -3 to 0 and width 5 to 2. When both
// surfaces cut the same side, the larger cut applies once, not the sum: x -1 needs 1 column and
// sourceX -3 needs 3, so 3 go and width 6 becomes 3.
struct ClipCase {
  const char* what;
  CopyRect in;
  // The exact return value expected: 1 when some pixels remain, 0 when none do.
  int kept;
  CopyRect out;  // when kept
};

// Every edge of target and source, alone and together, negative corners, empty and negative
// sizes, rectangles wholly off either surface, and sizes that would overflow 32 bits.
const ClipCase kClipCases[] = {
    {"inside both", {2, 1, 1, 2, 3, 2}, 1, {2, 1, 1, 2, 3, 2}},
    {"exactly the source", {0, 0, 0, 0, 6, 5}, 1, {0, 0, 0, 0, 6, 5}},
    {"target left edge", {-2, 1, 1, 0, 4, 3}, 1, {0, 1, 3, 0, 2, 3}},
    {"target top edge", {1, -3, 0, 0, 2, 5}, 1, {1, 0, 0, 3, 2, 2}},
    {"target right edge", {8, 0, 0, 0, 5, 2}, 1, {8, 0, 0, 0, 2, 2}},
    {"target bottom edge", {0, 6, 0, 0, 3, 5}, 1, {0, 6, 0, 0, 3, 2}},
    {"source left edge", {4, 2, -3, 0, 5, 2}, 1, {7, 2, 0, 0, 2, 2}},
    {"source top edge", {1, 3, 0, -2, 2, 4}, 1, {1, 5, 0, 0, 2, 2}},
    {"source right edge", {0, 0, 4, 0, 5, 3}, 1, {0, 0, 4, 0, 2, 3}},
    {"source bottom edge", {0, 0, 0, 3, 2, 6}, 1, {0, 0, 0, 3, 2, 2}},
    {"both left: the further wins", {-1, 0, -3, 0, 6, 2}, 1, {2, 0, 0, 0, 3, 2}},
    {"both top: the further wins", {0, -4, 0, -1, 2, 7}, 1, {0, 0, 0, 3, 2, 2}},
    {"source right before target right", {6, 0, 3, 0, 9, 1}, 1, {6, 0, 3, 0, 3, 1}},
    {"target right before source right", {8, 0, 1, 0, 9, 1}, 1, {8, 0, 1, 0, 2, 1}},
    {"all four edges at once", {-1, -1, -1, -1, 50, 50}, 1, {0, 0, 0, 0, 6, 5}},
    {"one pixel in the far corners", {9, 7, 5, 4, 3, 3}, 1, {9, 7, 5, 4, 1, 1}},
    {"zero width", {1, 1, 1, 1, 0, 3}, 0, {}},
    {"zero height", {1, 1, 1, 1, 3, 0}, 0, {}},
    {"negative width", {1, 1, 1, 1, -2, 3}, 0, {}},
    {"negative height", {1, 1, 1, 1, 3, -2}, 0, {}},
    {"past the target's right", {10, 0, 0, 0, 3, 3}, 0, {}},
    {"past the target's bottom", {0, 8, 0, 0, 3, 3}, 0, {}},
    {"before the target's left", {-3, 0, 0, 0, 3, 3}, 0, {}},
    {"before the target's top", {0, -3, 0, 0, 3, 3}, 0, {}},
    {"past the source's right", {0, 0, 6, 0, 3, 3}, 0, {}},
    {"past the source's bottom", {0, 0, 0, 5, 3, 3}, 0, {}},
    {"before the source's left", {0, 0, -3, 0, 3, 3}, 0, {}},
    {"before the source's top", {0, 0, 0, -3, 3, 3}, 0, {}},
    {"largest size", {1, 1, 0, 0, INT32_MAX, INT32_MAX}, 1, {1, 1, 0, 0, 6, 5}},
    {"most negative corner", {INT32_MIN, 0, 0, 0, INT32_MAX, 2}, 0, {}},
    {"corner near the top of the range", {INT32_MAX, 0, 0, 0, INT32_MAX, 2}, 0, {}},
};

// As tuples, two rectangles compare in one expectation, and a failure prints all six numbers. The
// order matches the braces in the table.
std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t> Fields(const CopyRect& r) {
  return {r.x, r.y, r.sourceX, r.sourceY, r.width, r.height};
}

TEST(ClipCopyRect, CutsAtEveryEdgeOfTargetAndSourceMovingBothCorners) {
  for (const ClipCase& c : kClipCases) {
    // The clip edits its argument in place, so each case works on a copy and c.in stays available
    // for the comparison.
    CopyRect rect = c.in;
    ASSERT_EQ(ClipCopyRect(&rect, kTargetWidth, kTargetHeight, kSourceWidth, kSourceHeight), c.kept)
        << c.what;
    const CopyRect want = c.kept ? c.out : c.in;  // nothing left: the rectangle is untouched
    EXPECT_EQ(Fields(rect), Fields(want)) << c.what << ": x, y, source x, source y, width, height";
  }
}

TEST(ClipCopyRect, NothingFitsOnAnEmptySurface) {
  struct Sizes {
    int32_t targetWidth, targetHeight, sourceWidth, sourceHeight;
  };
  // One size is zero in each round. The 3 x 3 rectangle at the origin would fit the other sizes,
  // so the zero alone must bring the answer 0.
  for (const Sizes& s :
       {Sizes{0, 8, 6, 5}, Sizes{10, 0, 6, 5}, Sizes{10, 8, 0, 5}, Sizes{10, 8, 6, 0}}) {
    CopyRect rect{0, 0, 0, 0, 3, 3};
    EXPECT_EQ(ClipCopyRect(&rect, s.targetWidth, s.targetHeight, s.sourceWidth, s.sourceHeight), 0)
        << s.targetWidth << " x " << s.targetHeight << " from " << s.sourceWidth << " x "
        << s.sourceHeight;
  }
}

// The in-memory platform's block copies, from a small source onto a larger target so that the
// source's edges are the ones that cut: every target byte is either the source pixel that lies
// under it or what was there before.
TEST(ClipCopyRect, InMemoryCopiesStopAtEveryEdgeOfTheSource) {
  // The order is that of the arguments of PlatformCopyBlock, with the size before the source
  // corner, unlike the braces of CopyRect above.
  struct CopyCase {
    const char* what;
    int32_t x, y, width, height, sourceX, sourceY;
  };
  // With a 20 x 12 source, "source right edge" asks for 30 columns from column 11, but only 9
  // exist, so target columns 2 to 10 change. "source left edge" starts 4 columns before the
  // source, so the first 4 of its 10 columns are dropped and target columns 24 to 29 change.
  const CopyCase cases[] = {
      {"source right edge", 2, 3, 30, 4, 11, 2},
      {"source bottom edge", 4, 1, 5, 30, 3, 9},
      {"source right and bottom", 0, 0, 40, 40, 7, 5},
      {"source left edge", 20, 2, 10, 3, -4, 1},
      {"source top edge", 3, 20, 6, 10, 2, -6},
      {"whole source with room to spare", 5, 5, 40, 40, 0, 0},
      {"past the source's right", 0, 0, 5, 5, 20, 0},
  };
  constexpr int32_t kSourceW = 20, kSourceH = 12, kTargetW = 48, kTargetH = 40;
  for (int bits : {16, 24, 32}) {
    for (const CopyCase& c : cases) {
      SurfaceRig rig;
      OpenSurfaceRig(&rig, bits);
      ASSERT_EQ(CreateDrawingSurface(&ScreenSurface, rig.windowDc, kSourceW, kSourceH, bits), 0);
      ASSERT_EQ(CreateDrawingSurface(&WorkSurface, rig.windowDc, kTargetW, kTargetH, bits), 0);
      // Distinct bytes everywhere, padding too, so a byte from the wrong place shows.
      for (int32_t i = 0; i < ScreenSurface.rowStride * kSourceH; ++i)
        ScreenSurface.pixels[i] = static_cast<uint8_t>(i * 7 + 1);
      for (int32_t i = 0; i < WorkSurface.rowStride * kTargetH; ++i)
        WorkSurface.pixels[i] = static_cast<uint8_t>(0xA5 ^ i);
      // Taken after the fill and before the copy, since the copy writes over the same pixels. It
      // supplies the expected value of every byte the copy must leave alone.
      const std::vector<uint8_t> before(WorkSurface.pixels,
                                        WorkSurface.pixels + WorkSurface.rowStride * kTargetH);
      // The answer is 1 even for the case that lies wholly past the source and copies nothing,
      // where ClipCopyRect itself answers 0.
      ASSERT_EQ(PlatformCopyBlock(WorkSurface.dc, c.x, c.y, c.width, c.height, ScreenSurface.dc,
                                  c.sourceX, c.sourceY),
                1);
      const int32_t bytes = bits / 8;
      for (int32_t y = 0; y < kTargetH; ++y) {
        // The loop runs over the whole row stride rather than the width, so a write into bytes
        // after the last pixel would be caught as well.
        for (int32_t i = 0; i < WorkSurface.rowStride; ++i) {
          // Pixel column of byte i. Bytes after the last pixel give a column of kTargetW or more,
          // which the first test of copied rejects.
          const int32_t x = i / bytes;
          // The source pixel that falls on this target pixel when nothing is clipped. For "source
          // left edge", target column 24 gives -4 + 24 - 20 = 0, the first source column.
          const int32_t fromX = c.sourceX + x - c.x, fromY = c.sourceY + y - c.y;
          const bool copied = x < kTargetW && x >= c.x && x < c.x + c.width && y >= c.y &&
                              y < c.y + c.height && fromX >= 0 && fromX < kSourceW && fromY >= 0 &&
                              fromY < kSourceH;
          // The source index may lie outside the buffer when copied is false. Only the chosen arm
          // of the conditional is evaluated, so that index is never read.
          const uint8_t expected =
              copied ? ScreenSurface
                           .pixels[fromY * ScreenSurface.rowStride + fromX * bytes + i % bytes]
                     : before[y * WorkSurface.rowStride + i];
          ASSERT_EQ(WorkSurface.pixels[y * WorkSurface.rowStride + i], expected)
              << c.what << ", " << bits << " bpp: byte " << i << " of row " << y;
        }
      }
      CloseSurfaceRig(&rig);
    }
  }
}

// Fills clip to their one surface on every side and leave the rest alone.
TEST(ClipCopyRect, InMemoryFillsStopAtEveryEdgeOfTheTarget) {
  struct FillCase {
    const char* what;
    int32_t x, y, width, height;
  };
  // On a 17 x 11 surface, "left edge" blackens columns 0 to 2 of the 8 asked for, and "right edge"
  // columns 15 and 16 of 30.
  const FillCase cases[] = {
      {"inside", 3, 2, 4, 3},       {"left edge", -5, 1, 8, 2},     {"top edge", 2, -4, 3, 6},
      {"right edge", 15, 3, 30, 2}, {"bottom edge", 1, 9, 4, 30},   {"all edges", -3, -3, 99, 99},
      {"empty", 2, 2, 0, 5},        {"negative size", 5, 5, -3, 2}, {"wholly outside", 20, 0, 4, 4},
  };
  constexpr int32_t kW = 17, kH = 11;
  for (int bits : {16, 24, 32}) {
    for (const FillCase& c : cases) {
      SurfaceRig rig;
      OpenSurfaceRig(&rig, bits);
      ASSERT_EQ(CreateDrawingSurface(&WorkSurface, rig.windowDc, kW, kH, bits), 0);
      // Any non-zero filler tells an untouched byte from a black one.
      for (int32_t i = 0; i < WorkSurface.rowStride * kH; ++i) WorkSurface.pixels[i] = 0xC3;
      // Empty, negative and wholly outside fills also answer 1; they just change no byte.
      ASSERT_EQ(PlatformFillBlack(WorkSurface.dc, c.x, c.y, c.width, c.height), 1);
      const int32_t bytes = bits / 8;
      for (int32_t y = 0; y < kH; ++y) {
        for (int32_t i = 0; i < WorkSurface.rowStride; ++i) {
          const int32_t x = i / bytes;
          // A negative width needs no special case: with x 5 and width -3, no column is both at
          // least 5 and below 2.
          const bool black =
              x < kW && x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
          ASSERT_EQ(WorkSurface.pixels[y * WorkSurface.rowStride + i], black ? 0 : 0xC3)
              << c.what << ", " << bits << " bpp: byte " << i << " of row " << y;
        }
      }
      CloseSurfaceRig(&rig);
    }
  }
}

// The routines every layer cuts and joins rectangles with: an edge is shared, not overlapped, and
// an empty rectangle neither meets anything nor stretches a box.
TEST(PlatformRect, CutsAndBoxesAgreeOnEdgesAndEmptyRectangles) {
  // Right and bottom are exclusive: {0, 0, 4, 4} covers columns 0 to 3, so a rectangle starting at
  // column 4 shares no pixel with it.
  const struct {
    const char* what;
    PlatformRect a, b;
    bool meet;
    PlatformRect cut;  // when they meet
    // Checked for every case, also when the two don't meet: the box then spans the gap between
    // them, unless one is empty and the box is simply the other.
    PlatformRect box;
  } cases[] = {
      {"inside", {0, 0, 10, 8}, {2, 3, 5, 6}, true, {2, 3, 5, 6}, {0, 0, 10, 8}},
      {"across a corner", {0, 0, 4, 4}, {2, 1, 7, 9}, true, {2, 1, 4, 4}, {0, 0, 7, 9}},
      {"one pixel in common", {0, 0, 3, 3}, {2, 2, 5, 5}, true, {2, 2, 3, 3}, {0, 0, 5, 5}},
      {"touching at the right edge", {0, 0, 4, 4}, {4, 0, 6, 4}, false, {}, {0, 0, 6, 4}},
      {"touching at the bottom edge", {0, 0, 4, 4}, {0, 4, 4, 6}, false, {}, {0, 0, 4, 6}},
      {"apart", {-5, -5, -1, -1}, {3, 3, 4, 4}, false, {}, {-5, -5, 4, 4}},
      {"an empty one far off adds nothing",
       {1, 1, 3, 3},
       {50, 50, 50, 60},
       false,
       {},
       {1, 1, 3, 3}},
      {"an inverted start adds nothing", {9, 9, 0, 0}, {2, 3, 4, 5}, false, {}, {2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    // Both routines must give the same result in either order, so each pair is listed once and the
    // empty rectangle is tried in first and second place.
    for (bool swapped : {false, true}) {
      const PlatformRect& a = swapped ? c.b : c.a;
      const PlatformRect& b = swapped ? c.a : c.b;
      PlatformRect cut{};
      ASSERT_EQ(RectIntersection(a, b, &cut), c.meet) << c.what;
      // Without a common pixel, cut must end up empty, but its exact numbers are left open.
      EXPECT_EQ(RectEmpty(cut), !c.meet) << c.what;
      if (c.meet) {
        EXPECT_EQ(std::make_tuple(cut.left, cut.top, cut.right, cut.bottom),
                  std::make_tuple(c.cut.left, c.cut.top, c.cut.right, c.cut.bottom))
            << c.what;
      }
      const PlatformRect box = RectUnion(a, b);
      EXPECT_EQ(std::make_tuple(box.left, box.top, box.right, box.bottom),
                std::make_tuple(c.box.left, c.box.top, c.box.right, c.box.bottom))
          << c.what << (swapped ? ", swapped" : "");
    }
  }
}

}  // namespace
