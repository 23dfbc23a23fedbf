// SPDX-License-Identifier: MIT
#include "imaging/drawing_surface.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/soft/soft_platform.h"
#include "surface_rig.h"

namespace {

struct StrideCase {
  int32_t width;
  int32_t bitsPerPixel;
  int32_t stride;
};

// Worked sizes: a 1920 x 1080 screen at 32 bits, 1366 x 768 at 24 (rows padded to 4 bytes),
// and the sprite surface at every depth.
TEST(DrawingSurface, RowStrideRoundsUpToFourBytes) {
  const StrideCase cases[] = {
      {1920, 32, 7680}, {1984, 32, 7936}, {1366, 24, 4100}, {1430, 24, 4292},
      {1920, 24, 5760}, {1920, 16, 3840}, {1367, 16, 2736}, {1, 24, 4},
  };
  for (const StrideCase& c : cases) {
    EXPECT_EQ(SurfaceRowStride(c.width, c.bitsPerPixel), c.stride)
        << c.width << " px at " << c.bitsPerPixel << " bpp";
  }
}

class SurfaceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenSurfaceRig(&rig, 24);
    windowDc = rig.windowDc;
  }
  void TearDown() override { CloseSurfaceRig(&rig); }
  SurfaceRig rig;
  PlatformDc windowDc = nullptr;
};

// The in-memory platform lays a section out as GDI does: a positive height in the header is a
// bottom-up section whose first row in memory is the picture's bottom row. That is what makes the
// surface test below see a header that is not top-down.
TEST_F(SurfaceFixture, ThePlatformLaysABottomUpSectionOutAsGdiDoes) {
  for (int32_t headerHeight : {-6, 6}) {
    BitmapInfoHeader header{};
    header.size = 40, header.width = 4, header.height = headerHeight, header.planes = 1;
    header.bitCount = 32;
    void* bits = nullptr;
    PlatformBitmap bitmap = PlatformCreateSection(windowDc, &header, &bits);
    ASSERT_NE(bitmap, nullptr);
    PlatformDc dc = PlatformCreateMemoryDc(windowDc);
    PlatformBitmap previous = PlatformSelectBitmap(dc, bitmap);
    ASSERT_EQ(CreateDrawingSurface(&WorkSurface, windowDc, 4, 6, 32), 0);
    WorkSurface.pixels[0] = 0xCD;  // picture row 0, column 0
    PlatformCopyBlock(dc, 0, 0, 4, 6, WorkSurface.dc, 0, 0);
    const auto* memory = static_cast<const uint8_t*>(bits);
    const int32_t firstRowInMemory = headerHeight < 0 ? 0 : 5;
    EXPECT_EQ(memory[firstRowInMemory * 16], 0xCD) << "header height " << headerHeight;
    PlatformSelectBitmap(dc, previous);
    PlatformDeleteBitmap(bitmap);
    PlatformDeleteDc(dc);
    ReleaseSurfaceBitmap(&WorkSurface);
    ReleaseSurfaceDc(&WorkSurface);
  }
  // And refuses what GDI refuses: more than one plane, or none.
  for (uint16_t planes : {0, 2}) {
    BitmapInfoHeader header{};
    header.size = 40, header.width = 4, header.height = -6, header.planes = planes;
    header.bitCount = 32;
    void* bits = nullptr;
    EXPECT_EQ(PlatformCreateSection(windowDc, &header, &bits), nullptr) << planes << " planes";
  }
}

// The surfaces are top-down sections in the display's depth with rows padded to four bytes: row 0
// is the picture's top row and lies first in memory, as the blend and the loader address it.
TEST_F(SurfaceFixture, NewSurfaceIsZeroedAndAddressedTopDown) {
  ASSERT_EQ(CreateDrawingSurface(&ScreenSurface, windowDc, 65, 49, 24), 0);
  EXPECT_EQ(ScreenSurface.rowStride, 196);
  EXPECT_EQ(ScreenSurface.bytesPerPixel, 3);
  for (int32_t i = 0; i < ScreenSurface.rowStride * ScreenSurface.height; ++i)
    ASSERT_EQ(ScreenSurface.pixels[i], 0) << "byte " << i;
  // A block copy into the surface's device context lands where the pixel addressing says.
  ASSERT_EQ(CreateDrawingSurface(&WorkSurface, windowDc, 8, 8, 24), 0);
  WorkSurface.pixels[2 * WorkSurface.rowStride + 3 * 3] = 0xAB;
  PlatformCopyBlock(ScreenSurface.dc, 10, 20, 8, 8, WorkSurface.dc, 0, 0);
  EXPECT_EQ(ScreenSurface.pixels[22 * ScreenSurface.rowStride + 13 * 3], 0xAB);
}

TEST_F(SurfaceFixture, FailedCreationReleasesWhatWasMade) {
  const int before = SoftLiveObjects();
  SoftFailAcquisition(2);  // the section succeeds, the memory device context is refused
  EXPECT_EQ(CreateDrawingSurface(&ScreenSurface, windowDc, 4, 4, 32), -1);
  EXPECT_EQ(SoftLiveObjects(), before);
  EXPECT_EQ(ScreenSurface.dc, nullptr);
  SoftFailAcquisition(1);  // the section itself is refused
  EXPECT_EQ(CreateDrawingSurface(&ScreenSurface, windowDc, 4, 4, 32), -1);
  EXPECT_EQ(SoftLiveObjects(), before);
}

// Block copies between two surfaces, at every depth, for row lengths on either side of the short
// rows a sprite cell has (under 16 bytes, 16..128 with and without a part piece, over 128) and
// clipped at the target's right and bottom edges: the rectangle arrives byte for byte and nothing
// around it changes.
TEST(DrawingSurfaceCopy, BlocksBetweenSurfacesMoveExactlyTheirRectangle) {
  struct CopyCase {
    int32_t x, y, width, height;
  };
  const CopyCase cases[] = {
      {3, 2, 1, 3},  {3, 2, 5, 4},  {3, 2, 8, 4},  {1, 0, 13, 5},    {2, 3, 24, 24},
      {0, 1, 32, 6}, {5, 2, 43, 3}, {0, 0, 50, 2}, {40, 30, 24, 24},  // clipped
  };
  for (int bits : {16, 24, 32}) {
    for (const CopyCase& c : cases) {
      SurfaceRig rig;
      OpenSurfaceRig(&rig, bits);
      ASSERT_EQ(CreateDrawingSurface(&ScreenSurface, rig.windowDc, 64, 48, bits), 0);
      ASSERT_EQ(CreateDrawingSurface(&WorkSurface, rig.windowDc, 56, 40, bits), 0);
      uint32_t seed = 7;
      auto fill = [&seed](DrawingSurface& surface) {
        for (int32_t i = 0; i < surface.rowStride * surface.height; ++i) {
          seed = seed * 1103515245u + 12345u;
          surface.pixels[i] = static_cast<uint8_t>(seed >> 16);
        }
      };
      fill(ScreenSurface);
      fill(WorkSurface);
      const std::vector<uint8_t> before(WorkSurface.pixels,
                                        WorkSurface.pixels + WorkSurface.rowStride * 40);
      const int32_t sx = 7, sy = 9;
      ASSERT_EQ(
          PlatformCopyBlock(WorkSurface.dc, c.x, c.y, c.width, c.height, ScreenSurface.dc, sx, sy),
          1);
      const int32_t bytes = bits / 8;
      for (int32_t y = 0; y < 40; ++y)
        for (int32_t i = 0; i < WorkSurface.rowStride; ++i) {
          const int32_t x = i / bytes;
          const bool inside =
              x < 56 && x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
          const uint8_t expected =
              inside ? ScreenSurface.pixels[(sy + y - c.y) * ScreenSurface.rowStride +
                                            (sx + x - c.x) * bytes + i % bytes]
                     : before[y * WorkSurface.rowStride + i];
          ASSERT_EQ(WorkSurface.pixels[y * WorkSurface.rowStride + i], expected)
              << bits << " bpp, " << c.width << " x " << c.height << " at " << c.x << "," << c.y
              << ": byte " << i << " of row " << y;
        }
      CloseSurfaceRig(&rig);
    }
  }
}

}  // namespace
