#include "imaging/drawing_surface.h"

#include <gtest/gtest.h>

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

TEST(DrawingSurface, HeaderDescribesATopDownUncompressedSection) {
  BitmapInfoHeader h = SurfaceHeader(1430, 769, 24);
  EXPECT_EQ(h.size, 40u);
  EXPECT_EQ(h.width, 1430);
  EXPECT_EQ(h.height, -769);
  EXPECT_EQ(h.planes, 1);
  EXPECT_EQ(h.bitCount, 24);
  EXPECT_EQ(h.compression, 0u);
  EXPECT_EQ(h.sizeImage, 0u);
  EXPECT_EQ(h.clrUsed, 0u);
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

TEST_F(SurfaceFixture, FindSurfaceKnowsOnlyTheThreeSurfaces) {
  ASSERT_EQ(CreateDrawingSurface(&ScreenSurface, windowDc, 4, 4, 24), 0);
  ASSERT_EQ(CreateDrawingSurface(&WorkSurface, windowDc, 4, 4, 24), 0);
  ASSERT_EQ(CreateDrawingSurface(&SpriteSurface, windowDc, 4, 4, 24), 0);
  EXPECT_EQ(FindSurface(ScreenSurface.dc), &ScreenSurface);
  EXPECT_EQ(FindSurface(WorkSurface.dc), &WorkSurface);
  EXPECT_EQ(FindSurface(SpriteSurface.dc), &SpriteSurface);
  EXPECT_EQ(FindSurface(windowDc), nullptr);
  EXPECT_EQ(FindSurface(nullptr), nullptr);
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

}  // namespace
