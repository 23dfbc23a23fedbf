// SPDX-License-Identifier: MIT
#include "imaging/blend_with_mask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/drawing_surface.h"
#include "platform/soft/soft_platform.h"
#include "surface_rig.h"

namespace {

// Surfaces of one depth on the in-memory platform. The widths make row strides that are not
// width x bytes per pixel at 16 and 24 bits, so a loop stepping by the width shows.
class BlendTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    OpenSurfaceRig(&rig, GetParam());
    windowDc = rig.windowDc;
    ASSERT_EQ(CreateDrawingSurface(&SpriteSurface, windowDc, 145, 290, GetParam()), 0);
    ASSERT_EQ(CreateDrawingSurface(&WorkSurface, windowDc, 13, 9, GetParam()), 0);
    ASSERT_EQ(CreateDrawingSurface(&ScreenSurface, windowDc, 21, 5, GetParam()), 0);
  }
  void TearDown() override { CloseSurfaceRig(&rig); }
  static int Bytes() { return GetParam() / 8; }
  static void Set(DrawingSurface& s, int32_t x, int32_t y, uint32_t value) {
    uint8_t* p = s.pixels + y * s.rowStride + x * s.bytesPerPixel;
    for (int k = 0; k < s.bytesPerPixel; ++k) p[k] = static_cast<uint8_t>(value >> (8 * k));
  }
  static uint32_t Get(const DrawingSurface& s, int32_t x, int32_t y) {
    const uint8_t* p = s.pixels + y * s.rowStride + x * s.bytesPerPixel;
    uint32_t value = 0;
    for (int k = 0; k < s.bytesPerPixel; ++k) value |= static_cast<uint32_t>(p[k]) << (8 * k);
    return value;
  }
  // A pixel with every colour channel at `c` (and the fourth byte at `extra` at 32 bits, bit 15
  // at 16 bits when `extra` is non-zero).
  static uint32_t Grey(uint32_t c, uint32_t extra = 0) {
    if (GetParam() == 16) return c | c << 5 | c << 10 | (extra ? 0x8000u : 0u);
    return c | c << 8 | c << 16 | extra << 24;
  }
  static uint32_t Opaque() { return GetParam() == 16 ? 31 : 255; }
  std::vector<uint8_t> Snapshot(const DrawingSurface& s) {
    return std::vector<uint8_t>(s.pixels, s.pixels + s.rowStride * s.height);
  }
  // Blends rectangles of many widths with random, mostly-transparent and mostly-opaque masks and
  // checks every pixel against the rule.
  void CheckEveryPixelWhateverTheWidth();
  SurfaceRig rig;
  PlatformDc windowDc = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Depths, BlendTest, ::testing::Values(16, 24, 32),
                         [](const auto& info) { return std::to_string(info.param) + "bpp"; });

struct ChannelCase {
  uint32_t s, d, m, expected;
};

// The worked values, applied to all three channels of one pixel.
TEST_P(BlendTest, WorkedChannelValues) {
  const std::vector<ChannelCase> wide = {
      {255, 0, 128, 128},  {0, 255, 128, 127}, {100, 100, 128, 100}, {255, 255, 254, 254},
      {0, 0, 1, 1},        {0, 0, 254, 1},     {255, 255, 128, 254}, {0, 0, 128, 1},
      {200, 50, 255, 200}, {200, 50, 0, 50}};
  const std::vector<ChannelCase> narrow = {{31, 0, 16, 16}, {0, 31, 16, 15}, {31, 31, 30, 31},
                                           {0, 0, 1, 1},    {0, 0, 30, 1},   {20, 7, 31, 20},
                                           {20, 7, 0, 7}};
  const auto& cases = GetParam() == 16 ? narrow : wide;
  for (const ChannelCase& c : cases) {
    Set(SpriteSurface, 3, 0, Grey(c.s));
    Set(SpriteSurface, 3, 30, Grey(c.m));
    Set(SpriteSurface, 0, 264, Grey(c.d));
    ASSERT_EQ(
        BlendWithMask(&SpriteSurface, 0, 264, 1, 1, &SpriteSurface, 3, 0, &SpriteSurface, 3, 30),
        0);
    EXPECT_EQ(Get(SpriteSurface, 0, 264), Grey(c.expected))
        << "s=" << c.s << " d=" << c.d << " m=" << c.m;
  }
}

// Channels are weighted alike but blended apart: no carries or mixing between them.
TEST_P(BlendTest, ChannelsBlendIndependently) {
  uint32_t source, dest, expected;
  if (GetParam() == 16) {
    source = 31 | 0 << 5 | 10 << 10;
    dest = 0 | 31 << 5 | 10 << 10;
    expected = 16 | 15 << 5 | 10 << 10;  // m = 16
  } else {
    source = 255 | 0 << 8 | 100 << 16;
    dest = 0 | 255 << 8 | 100 << 16;
    expected = 128 | 127 << 8 | 100 << 16;  // m = 128
  }
  Set(SpriteSurface, 0, 0, source);
  Set(SpriteSurface, 0, 24, Grey(GetParam() == 16 ? 16 : 128));
  Set(SpriteSurface, 0, 264, dest);
  BlendWithMask(&SpriteSurface, 0, 264, 1, 1, &SpriteSurface, 0, 0, &SpriteSurface, 0, 24);
  EXPECT_EQ(Get(SpriteSurface, 0, 264), expected);
}

TEST_P(BlendTest, MaskValueIsTheBlueChannelAlone) {
  Set(SpriteSurface, 0, 0, Grey(GetParam() == 16 ? 20 : 200));
  // Green and red at their largest, blue 0: transparent. Blue largest, the others 0: opaque.
  const uint32_t transparent = GetParam() == 16 ? 0x7FE0u : 0xFFFF00u;
  const uint32_t opaque = Opaque();
  Set(SpriteSurface, 0, 24, transparent);
  Set(SpriteSurface, 1, 24, opaque);
  Set(SpriteSurface, 1, 0, Grey(GetParam() == 16 ? 20 : 200));
  Set(SpriteSurface, 0, 264, Grey(3));
  Set(SpriteSurface, 1, 264, Grey(3));
  BlendWithMask(&SpriteSurface, 0, 264, 2, 1, &SpriteSurface, 0, 0, &SpriteSurface, 0, 24);
  EXPECT_EQ(Get(SpriteSurface, 0, 264), Grey(3));
  EXPECT_EQ(Get(SpriteSurface, 1, 264), Grey(GetParam() == 16 ? 20 : 200));
}

// The frame loop's call: a 24 x 24 sprite cell through a mask cell over the scratch cell.
TEST_P(BlendTest, ZeroMaskKeepsAndOpaqueMaskCopiesTheWholeCell) {
  const int32_t kind = 5;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      // Bit 15 and the fourth byte set in the source, so an opaque copy must carry them.
      Set(SpriteSurface, 24 * kind + x, y,
          Grey((x * 7 + y * 3) % (GetParam() == 16 ? 32 : 256), 0xAB));
      Set(SpriteSurface, 24 * kind + x, 24 * 1 + y, 0);               // fade level 0: all zero
      Set(SpriteSurface, 24 * kind + x, 24 * 2 + y, Grey(Opaque()));  // fade level 1: opaque
      Set(SpriteSurface, x, 264, Grey((x + y) % 16, 0x5C));
    }
  const std::vector<uint8_t> before = Snapshot(SpriteSurface);
  ASSERT_EQ(BlendWithMask(&SpriteSurface, 0, 264, 24, 24, &SpriteSurface, 24 * kind, 0,
                          &SpriteSurface, 24 * kind, 24),
            0);
  EXPECT_TRUE(Snapshot(SpriteSurface) == before) << "a zero mask changed something";

  ASSERT_EQ(BlendWithMask(&SpriteSurface, 0, 264, 24, 24, &SpriteSurface, 24 * kind, 0,
                          &SpriteSurface, 24 * kind, 48),
            0);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 24; ++x)
      ASSERT_EQ(Get(SpriteSurface, x, 264 + y), Get(SpriteSurface, 24 * kind + x, y))
          << x << "," << y;
  // Nothing outside the cell moved: the pixel right of it and the row below it.
  EXPECT_EQ(Get(SpriteSurface, 24, 264), 0u);
  EXPECT_EQ(Get(SpriteSurface, 0, 288), 0u);
}

TEST_P(BlendTest, BlendClearsBit15AndKeepsTheFourthByte) {
  const uint32_t middle = GetParam() == 16 ? 16 : 128;
  Set(SpriteSurface, 0, 0, Grey(GetParam() == 16 ? 31 : 255, 0xAB));
  Set(SpriteSurface, 0, 24, Grey(middle));
  Set(SpriteSurface, 0, 264, Grey(0, 0x5C));
  BlendWithMask(&SpriteSurface, 0, 264, 1, 1, &SpriteSurface, 0, 0, &SpriteSurface, 0, 24);
  if (GetParam() == 16) {
    // 0xFFFF over 0x8000 at m = 16 gives 0x4210, as 0x7FFF over 0 does.
    EXPECT_EQ(Get(SpriteSurface, 0, 264), 0x4210u);
  } else {
    EXPECT_EQ(Get(SpriteSurface, 0, 264), Grey(128, GetParam() == 32 ? 0x5C : 0));
  }
}

// Within a row the pixels go right to left: a destination one pixel right of its source, with an
// opaque mask, is the source shifted, not the first pixel smeared along.
TEST_P(BlendTest, RowsAreWalkedRightToLeft) {
  for (int32_t x = 0; x < 8; ++x) {
    Set(WorkSurface, x, 2, Grey(x + 1));
    Set(SpriteSurface, x, 24, Grey(Opaque()));
  }
  BlendWithMask(&WorkSurface, 1, 2, 7, 1, &WorkSurface, 0, 2, &SpriteSurface, 0, 24);
  for (int32_t x = 1; x < 8; ++x) EXPECT_EQ(Get(WorkSurface, x, 2), Grey(x)) << x;
}

// Each surface steps by its own row stride: a 3-row copy from the sprite surface into the work
// surface through a mask in a third surface; all three strides differ at every depth.
TEST_P(BlendTest, EachSurfaceStepsByItsOwnRowStride) {
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 13; ++x) {
      Set(SpriteSurface, 100 + x, 10 + y, Grey((y * 13 + x) % 31 + 1));
      Set(ScreenSurface, 2 + x, 1 + y, Grey(Opaque()));
    }
  BlendWithMask(&WorkSurface, 0, 5, 13, 3, &SpriteSurface, 100, 10, &ScreenSurface, 2, 1);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 13; ++x)
      EXPECT_EQ(Get(WorkSurface, x, 5 + y), Grey((y * 13 + x) % 31 + 1)) << x << "," << y;
}

TEST_P(BlendTest, RefusalsAndNothingToDo) {
  Set(SpriteSurface, 0, 0, Grey(9));
  Set(SpriteSurface, 0, 24, Grey(Opaque()));
  const std::vector<uint8_t> sprite = Snapshot(SpriteSurface);
  const std::vector<uint8_t> work = Snapshot(WorkSurface);
  DrawingSurface* s = &SpriteSurface;
  DrawingSurface unmade{};  // a record no surface was made in
  struct Case {
    const char* name;
    DrawingSurface* destination;
    int32_t dx, dy, width, height, sx, sy, mx, my;
    int32_t result;
  };
  const Case cases[] = {
      {"a surface not made", &unmade, 0, 0, 1, 1, 0, 0, 0, 24, -1},
      {"no surface", nullptr, 0, 0, 1, 1, 0, 0, 0, 24, -1},
      {"empty width", s, 0, 264, 0, 1, 0, 0, 0, 24, 0},
      {"negative height", s, 0, 264, 1, -4, 0, 0, 0, 24, 0},
      {"destination past the right edge", s, 140, 264, 6, 1, 0, 0, 0, 24, -1},
      {"source past the bottom", s, 0, 264, 1, 2, 0, 289, 0, 24, -1},
      {"negative mask corner", s, 0, 264, 1, 1, 0, 0, -1, 24, -1},
      {"size that overflows", s, 1, 264, INT32_MAX, 1, 0, 0, 0, 24, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        BlendWithMask(c.destination, c.dx, c.dy, c.width, c.height, s, c.sx, c.sy, s, c.mx, c.my),
        c.result)
        << c.name;
  }
  EXPECT_EQ(BlendWithMask(s, 0, 264, 1, 1, &unmade, 0, 0, s, 0, 24), -1);
  EXPECT_EQ(BlendWithMask(s, 0, 264, 1, 1, s, 0, 0, nullptr, 0, 24), -1);
  // A depth the blend has no rule for draws nothing and answers 0.
  const int32_t bits = SpriteSurface.bitsPerPixel;
  SpriteSurface.bitsPerPixel = 8;
  WorkSurface.bitsPerPixel = 8;
  EXPECT_EQ(BlendWithMask(s, 0, 264, 1, 1, s, 0, 0, s, 0, 24), 0);
  SpriteSurface.bitsPerPixel = bits;
  WorkSurface.bitsPerPixel = bits;
  EXPECT_TRUE(Snapshot(SpriteSurface) == sprite);
  EXPECT_TRUE(Snapshot(WorkSurface) == work);
}

}  // namespace

namespace {

// Every pixel against the rule written out pixel by pixel, over random pixels and every kind of
// mask value, for widths that leave a remainder after any run of four, eight or sixteen pixels:
// wide loops and pixel loops must give the same bytes. Besides masks of random values, masks that
// are transparent or opaque but for one pixel per row, at every place of the row in turn: a wide
// loop that skipped or copied a whole run on the evidence of part of it would show there.
uint32_t ReferenceBlend(int bits, uint32_t d, uint32_t s, uint32_t mPixel) {
  if (bits == 16) {
    const uint32_t w = mPixel & 0x1F;
    if (w == 0) return d;
    if (w == 31) return s;
    uint32_t out = 0;
    for (int shift = 0; shift <= 10; shift += 5) {
      const uint32_t dc = (d >> shift) & 0x1F, sc = (s >> shift) & 0x1F;
      out |= (((dc * (31 - w) + sc * w) >> 5) + 1) << shift;
    }
    return out;
  }
  const uint32_t w = mPixel & 0xFF;
  if (w == 0) return d;
  if (w == 255) return s;
  uint32_t out = bits == 32 ? (d & 0xFF000000u) : 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
    out |= (((sc * w) >> 8) + ((dc * (255 - w)) >> 8) + 1) << shift;
  }
  return out;
}

// Every loop of the format: the widest the processor has, and each narrower one, which a machine
// runs only when it lacks the wider.
TEST_P(BlendTest, EveryPixelFollowsTheRuleWhateverTheWidth) {
  for (BlendFeatures most : {kBlendAvx2, kBlendSsse3, kBlendSse2, kBlendPlain}) {
    SCOPED_TRACE(::testing::Message() << "features up to " << most);
    LimitBlendFeatures(most);
    CheckEveryPixelWhateverTheWidth();
  }
  LimitBlendFeatures(kBlendAvx2);
}

void BlendTest::CheckEveryPixelWhateverTheWidth() {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  const uint32_t mask = GetParam() == 32 ? 0xFFFFFFFFu : (GetParam() == 24 ? 0xFFFFFFu : 0xFFFFu);
  const uint32_t blue = Opaque();  // the mask bits, all set
  enum MaskKind { kAnyValues, kTransparentButOne, kOpaqueButOne };
  for (int32_t width : {47, 40, 31, 24, 17, 16, 13, 8, 7, 4, 3, 1})
    for (MaskKind kind : {kAnyValues, kTransparentButOne, kOpaqueButOne}) {
      for (int32_t y = 0; y < 290; ++y)
        for (int32_t x = 0; x < 145; ++x) {
          uint32_t v = next() & mask;
          // Plenty of the two mask values that take no arithmetic.
          const uint32_t pick = next() % 4;
          if (pick == 0) v &= ~0xFFu;
          if (pick == 1) v |= 0xFF;
          Set(SpriteSurface, x, y, v);
        }
      if (kind != kAnyValues) {
        for (int32_t y = 0; y < 24; ++y)
          for (int32_t x = 0; x < width; ++x) {
            // Row y's odd one out is pixel y, and pixel y + 24 of a wider row.
            const uint32_t weight = x % 24 == y             ? 1 + next() % (blue - 1)
                                    : kind == kOpaqueButOne ? blue
                                                            : 0;
            Set(SpriteSurface, 48 + x, 96 + y,
                (Get(SpriteSurface, 48 + x, 96 + y) & ~blue) | weight);
          }
      }
      const std::vector<uint8_t> before = Snapshot(SpriteSurface);
      ASSERT_EQ(BlendWithMask(&SpriteSurface, 0, 264, width, 24, &SpriteSurface, 48, 0,
                              &SpriteSurface, 48, 96),
                0);
      for (int32_t y = 0; y < 24; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          auto at = [&before](int32_t px, int32_t py) {
            uint32_t value = 0;
            const uint8_t* p = before.data() + py * SpriteSurface.rowStride + px * Bytes();
            for (int k = 0; k < Bytes(); ++k) value |= static_cast<uint32_t>(p[k]) << (8 * k);
            return value;
          };
          const uint32_t expected =
              ReferenceBlend(GetParam(), at(x, 264 + y), at(48 + x, y), at(48 + x, 96 + y));
          ASSERT_EQ(Get(SpriteSurface, x, 264 + y), expected)
              << "width " << width << ", mask kind " << kind << ", pixel " << x << "," << y;
        }
        ASSERT_EQ(Get(SpriteSurface, width, 264 + y), [&] {
          uint32_t value = 0;
          const uint8_t* p = before.data() + (264 + y) * SpriteSurface.rowStride + width * Bytes();
          for (int k = 0; k < Bytes(); ++k) value |= static_cast<uint32_t>(p[k]) << (8 * k);
          return value;
        }()) << "nothing right of the rectangle changes";
      }
    }
}

}  // namespace
