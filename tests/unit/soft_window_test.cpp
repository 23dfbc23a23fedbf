// A host may hand a window of the in-memory platform its own memory (the X11 host's shared image),
// so presents land straight in it: what the window showed moves over, rows keep the host's stride,
// later copies and presents write there, and rows too short for the window are refused.
#include <gtest/gtest.h>

#include <vector>

#include "platform/soft/soft_platform.h"

namespace {

TEST(SoftWindowPixels, AHostsMemoryTakesTheWindowsPlace) {
  for (int bits : {16, 24, 32}) {
    SoftResetPlatform();
    SoftSetDisplay(20, 10, bits);
    int32_t screenStride = 0;
    uint8_t* screen = SoftScreenPixels(&screenStride);
    for (int32_t i = 0; i < screenStride * 10; ++i) screen[i] = static_cast<uint8_t>(i * 7 + 1);
    PlatformWindow window = SoftCreateWindow(2, 1, 12, 6);
    const int32_t bytes = bits / 8, rowBytes = 12 * bytes, hostStride = rowBytes + 20;

    std::vector<uint8_t> tooShort(static_cast<size_t>(rowBytes) * 6);
    EXPECT_EQ(SoftUseWindowPixels(window, tooShort.data(), rowBytes - 1), -1) << bits;

    std::vector<uint8_t> host(static_cast<size_t>(hostStride) * 6, 0xEE);
    ASSERT_EQ(SoftUseWindowPixels(window, host.data(), hostStride), 0) << bits;
    int32_t stride = 0;
    EXPECT_EQ(SoftWindowPixels(window, &stride), host.data());
    EXPECT_EQ(stride, hostStride);
    for (int32_t y = 0; y < 6; ++y) {
      for (int32_t i = 0; i < rowBytes; ++i) {
        ASSERT_EQ(host[y * hostStride + i], screen[(y + 1) * screenStride + 2 * bytes + i])
            << bits << " bpp, what the window showed, row " << y;
      }
      EXPECT_EQ(host[y * hostStride + rowBytes], 0xEE) << "the padding is the host's";
    }

    // A copy into the window's device context writes into the host's memory.
    PlatformDc dc = PlatformWindowDc(window);
    PlatformFillBlack(dc, 3, 2, 4, 2);
    for (int32_t i = 0; i < 4 * bytes; ++i) {
      EXPECT_EQ(host[2 * hostStride + 3 * bytes + i], 0) << bits;
      EXPECT_EQ(host[3 * hostStride + 3 * bytes + i], 0) << bits;
    }
    EXPECT_NE(host[4 * hostStride + 3 * bytes], 0) << bits << ": nothing below the fill";
    PlatformReleaseWindowDc(window, dc);
  }
  SoftResetPlatform();
}

}  // namespace
