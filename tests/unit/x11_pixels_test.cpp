// SPDX-License-Identifier: MIT
#include "platform/x11/x11_pixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Tests the conversion of pixels between the saver's layouts (5-5-5 at 16 bits, BGRx at 32) and
// those of X visuals. The first test converts hand-made pixels with ConvertToVisual and reads them
// back as numbers. The second sends a made-up screen through ConvertFromVisual and back, and the
// third checks the saver depth and straight-copy choice for each visual. They draw on the formats
// below, and ReadVisualPixel hides byte order, so expected values are plain pixel values.
const VisualFormat kRgb32{32, 0xFF0000, 0x00FF00, 0x0000FF, 0};
const VisualFormat kBgr32{32, 0x0000FF, 0x00FF00, 0xFF0000, 0};
// Same masks as kRgb32 with the bytes reversed in memory: 0x102030 is stored as 00 10 20 30, not
// 30 20 10 00.
const VisualFormat kRgb32Msb{32, 0xFF0000, 0x00FF00, 0x0000FF, 1};
const VisualFormat kRgb24{24, 0xFF0000, 0x00FF00, 0x0000FF, 0};
const VisualFormat kRgb565{16, 0xF800, 0x07E0, 0x001F, 0};
const VisualFormat kRgb555{16, 0x7C00, 0x03E0, 0x001F, 0};
const VisualFormat kRgb565Msb{16, 0xF800, 0x07E0, 0x001F, 1};

// One saver pixel, given as 8-bit blue, green, red, in the saver's layout of `bits`.
std::vector<uint8_t> SaverPixel(int bits, uint8_t b, uint8_t g, uint8_t r) {
  if (bits == 16) {
    // Each channel loses its low three bits: 0x08, 0x10, 0x18 become 1, 2, 3, packed as 0x0C41 and
    // stored low byte first, 41 0C.
    const uint16_t v = static_cast<uint16_t>((b >> 3) | ((g >> 3) << 5) | ((r >> 3) << 10));
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  }
  return {b, g, r, 0};
}

uint32_t ReadVisualPixel(const uint8_t* p, const VisualFormat& format) {
  const int bytes = format.bitsPerPixel / 8;
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    // Goes from the most significant byte down, so kRgb24 bytes 30 20 10 read as 0x102030.
    const int index = format.msbFirst ? i : bytes - 1 - i;
    v = (v << 8) | p[index];
  }
  return v;
}

TEST(X11Pixels, FramesReachEachVisualInItsOwnLayout) {
  struct Case {
    const char* name;
    int saverBits;
    VisualFormat format;
    uint8_t b, g, r;
    uint32_t expected;
  } cases[] = {
      {"BGRx to 0xRRGGBB", 32, kRgb32, 0x30, 0x20, 0x10, 0x102030},
      {"BGRx to 0xBBGGRR", 32, kBgr32, 0x30, 0x20, 0x10, 0x302010},
      {"BGRx to MSBFirst", 32, kRgb32Msb, 0x30, 0x20, 0x10, 0x102030},
      {"BGRx to packed 24", 32, kRgb24, 0x30, 0x20, 0x10, 0x102030},
      {"5-5-5 white to 5-6-5 white", 16, kRgb565, 0xF8, 0xF8, 0xF8, 0xFFFF},
      {"5-5-5 red to 5-6-5", 16, kRgb565, 0, 0, 0xF8, 0xF800},
      // Green widens with its top bit repeated below: 10000 becomes 100001.
      {"5-5-5 green to 5-6-5", 16, kRgb565, 0, 0x80, 0, 0x0420},
      {"5-5-5 blue to 5-6-5", 16, kRgb565, 0x08, 0, 0, 0x0001},
      {"5-5-5 to 5-5-5", 16, kRgb555, 0x08, 0x10, 0x18, (3 << 10) | (2 << 5) | 1},
      {"5-5-5 to MSBFirst 5-6-5", 16, kRgb565Msb, 0, 0, 0xF8, 0xF800},
  };
  for (const Case& c : cases) {
    // Two rows of three pixels, the middle one of the second row under test, strides padded.
    const int saverBytes = c.saverBits / 8, visualBytes = c.format.bitsPerPixel / 8;
    // The two paddings differ, so the strides do too, even at equal pixel sizes: 10 and 14 bytes
    // for 16 to 16 bits. Mixing them up, or ignoring them, would misplace the second row.
    const int32_t sourceStride = 3 * saverBytes + 4, targetStride = 3 * visualBytes + 8;
    std::vector<uint8_t> source(2 * sourceStride, 0);
    std::vector<uint8_t> pixel = SaverPixel(c.saverBits, c.b, c.g, c.r);
    std::memcpy(&source[sourceStride + saverBytes], pixel.data(), pixel.size());
    // A nonzero fill, so that black written by the conversion can be told from bytes it never
    // reached.
    std::vector<uint8_t> target(2 * targetStride, 0xAA);
    ConvertToVisual(source.data(), sourceStride, c.saverBits, target.data(), targetStride, c.format,
                    3, 2);
    EXPECT_EQ(ReadVisualPixel(&target[targetStride + visualBytes], c.format), c.expected) << c.name;
    // The first source pixel is zero and must arrive as black. Only colour bits are compared,
    // because the spare byte of a 32-bit pixel carries no colour.
    EXPECT_EQ(ReadVisualPixel(&target[0], c.format) &
                  (c.format.redMask | c.format.greenMask | c.format.blueMask),
              0u)
        << c.name;
    // The padding past each row is not the image's: left alone.
    EXPECT_EQ(target[3 * visualBytes], 0xAA) << c.name;
  }
}

// The desktop picture read from the server and a frame sent back give the same colours, so the
// saver's background matches the screen it was taken from.
TEST(X11Pixels, PictureSurvivesTheRoundTrip) {
  const VisualFormat formats[] = {kRgb32, kBgr32, kRgb32Msb, kRgb24, kRgb565, kRgb555, kRgb565Msb};
  for (const VisualFormat& format : formats) {
    const int saverBits = format.bitsPerPixel == 16 ? 16 : 32;
    const int visualBytes = format.bitsPerPixel / 8;
    const int32_t width = 64;
    std::vector<uint8_t> screen(width * visualBytes);
    for (int x = 0; x < width; ++x) {
      // The unsigned product wraps, scattering the values over the range. Bits outside the masks
      // are cleared because they hold no colour and the whole buffers are compared below.
      uint32_t v = static_cast<uint32_t>(x * 0x9E3779B1u) &
                   (format.redMask | format.greenMask | format.blueMask);
      for (int i = 0; i < visualBytes; ++i) {
        const int index = format.msbFirst ? visualBytes - 1 - i : i;
        screen[x * visualBytes + index] = static_cast<uint8_t>(v >> (8 * i));
      }
    }
    // Four bytes per pixel are enough for either saver depth; at 16 bits half of it is unused.
    std::vector<uint8_t> saver(width * 4), back(width * visualBytes);
    ConvertFromVisual(screen.data(), 0, format, saver.data(), 0, saverBits, width, 1);
    ConvertToVisual(saver.data(), 0, saverBits, back.data(), 0, format, width, 1);
    if (format.bitsPerPixel == 16 && format.greenMask == 0x07E0) {
      // The saver keeps five bits of green: the lowest of six is rebuilt from the top one.
      for (int x = 0; x < width; ++x) {
        uint32_t a = ReadVisualPixel(&screen[x * 2], format),
                 b = ReadVisualPixel(&back[x * 2], format);
        // 0x20 is the lowest green bit of 5-6-5. Green 100000 (0x0400) comes back as 100001
        // (0x0420), and the two agree once that bit is masked off.
        EXPECT_EQ(a & ~0x20u, b & ~0x20u) << x;
      }
    } else {
      EXPECT_EQ(screen, back) << format.bitsPerPixel << " bits, red mask " << format.redMask;
    }
  }
}

// A visual without true colour gets 8 even at depth 24. A straight copy needs the saver's own
// layout, so kRgb32 and kRgb555 qualify, while swapped masks, packed 24 bits and 5-6-5 do not.
TEST(X11Pixels, OnlyTrueColourAboveEightBitsAnimates) {
  struct Case {
    int isTrueColor, depth;
    VisualFormat format;
    int saverBits, straight;
  } cases[] = {
      {1, 24, kRgb32, 32, 1},
      {1, 24, kBgr32, 32, 0},
      {1, 24, kRgb24, 32, 0},
      {1, 16, kRgb565, 16, 0},
      {1, 15, kRgb555, 16, 1},
      {0, 8, {8, 0, 0, 0, 0}, 8, 0},
      {1, 8, {8, 0xE0, 0x1C, 0x03, 0}, 8, 0},
      {0, 24, kRgb32, 8, 0},
  };
  for (const Case& c : cases) {
    const int bits = SaverBitsForVisual(c.isTrueColor, c.depth, c.format);
    EXPECT_EQ(bits, c.saverBits) << c.depth;
    if (bits > 8) {
      EXPECT_EQ(IsStraightCopy(c.format, bits), c.straight) << c.depth;
    }
  }
}

}  // namespace
