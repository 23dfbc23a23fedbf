// SPDX-License-Identifier: MIT
// A host may hand a window of the in-memory platform its own memory (the X11 host's shared image),
// so presents land straight in it: what the window showed moves over, rows keep the host's stride,
// later copies and presents write there, and rows too short for the window are refused. A host
// learns from each present which rectangles changed, black fills since the last one included. With
// room around the window's pixels, the saver's work surface may lie over them.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/drawing_surface.h"
#include "platform/platform.h"
#include "platform/soft/soft_platform.h"

namespace {

// A fresh 20 x 10 display of `bits` showing a pattern, and a 12 x 6 window at (2, 1) on it.
PlatformWindow OpenPatternedDisplay(int bits, const uint8_t** screen, int32_t* screenStride) {
  SoftResetPlatform();
  SoftSetDisplay(20, 10, bits);
  uint8_t* pixels = SoftScreenPixels(screenStride);
  for (int32_t i = 0; i < *screenStride * 10; ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 1);
  *screen = pixels;
  return SoftCreateWindow(2, 1, 12, 6);
}

TEST(SoftWindowPixels, AHostsMemoryTakesTheWindowsPlace) {
  for (int bits : {16, 24, 32}) {
    int32_t screenStride = 0;
    const uint8_t* screen = nullptr;
    PlatformWindow window = OpenPatternedDisplay(bits, &screen, &screenStride);
    const int32_t bytes = bits / 8, rowBytes = 12 * bytes, hostStride = rowBytes + 20;

    std::vector<uint8_t> tooShort(static_cast<size_t>(rowBytes) * 6);
    EXPECT_EQ(SoftUseWindowRoom(window, tooShort.data(), rowBytes - 1, SoftRoom{}), -1) << bits;

    std::vector<uint8_t> host(static_cast<size_t>(hostStride) * 6, 0xEE);
    ASSERT_EQ(SoftUseWindowRoom(window, host.data(), hostStride, SoftRoom{}), 0) << bits;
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

// With room around the window's pixels, one section of exactly that size may lie over them: the
// window's pixels are then its inner rows, presents from it to the window copy nothing, and any
// other request falls back to the caller (null, nothing acquired).
TEST(SoftWindowPixels, ASectionLaidOverTheWindowSharesItsPixels) {
  constexpr SoftRoom kRoom{3, 2, 4, 5};
  constexpr int32_t kWidth = 12, kHeight = 6;
  constexpr int32_t kSectionWidth = 3 + kWidth + 4, kSectionHeight = 2 + kHeight + 5;
  for (int bits : {16, 24, 32}) {
    int32_t screenStride = 0;
    const uint8_t* screen = nullptr;
    PlatformWindow window = OpenPatternedDisplay(bits, &screen, &screenStride);
    ASSERT_NE(window, nullptr);
    const int32_t bytes = bits / 8, stride = SurfaceRowStride(kSectionWidth, bits);
    std::vector<uint8_t> memory(static_cast<size_t>(stride) * kSectionHeight, 0xEE);
    EXPECT_EQ(SoftUseWindowRoom(window, memory.data(), kSectionWidth * bytes - 1, kRoom), -1)
        << bits << ": rows too short for the room";
    ASSERT_EQ(SoftUseWindowRoom(window, memory.data(), stride, kRoom), 0) << bits;
    int32_t windowStride = 0;
    const uint8_t* pixels = SoftWindowPixels(window, &windowStride);
    EXPECT_EQ(pixels, memory.data() + 2 * stride + 3 * bytes);
    EXPECT_EQ(windowStride, stride);
    const std::vector<uint8_t> shown(memory);

    PlatformDc windowDc = PlatformWindowDc(window);
    const int live = SoftLiveObjects();
    struct Ask {
      const char* what;
      int32_t width, height, bits, windowX, windowY;
    };
    const Ask refused[] = {
        {"narrower", kSectionWidth - 1, -kSectionHeight, bits, 3, 2},
        {"taller", kSectionWidth, -(kSectionHeight + 1), bits, 3, 2},
        {"bottom-up", kSectionWidth, kSectionHeight, bits, 3, 2},
        {"another depth", kSectionWidth, -kSectionHeight, bits == 32 ? 16 : 32, 3, 2},
        {"the window elsewhere in it", kSectionWidth, -kSectionHeight, bits, 2, 2},
    };
    for (const Ask& ask : refused) {
      BitmapInfoHeader header =
          SurfaceHeader(ask.width, ask.height < 0 ? -ask.height : ask.height, ask.bits);
      header.height = ask.height;
      void* at = &memory;
      EXPECT_EQ(PlatformCreateSectionOverWindow(windowDc, &header, ask.windowX, ask.windowY, &at),
                nullptr)
          << bits << ": " << ask.what;
      EXPECT_EQ(at, nullptr) << bits << ": " << ask.what;
    }
    EXPECT_EQ(SoftLiveObjects(), live) << bits << ": refusals acquire nothing";
    EXPECT_EQ(memory, shown) << bits << ": refusals change nothing";

    const BitmapInfoHeader header = SurfaceHeader(kSectionWidth, kSectionHeight, bits);
    void* at = nullptr;
    PlatformBitmap section = PlatformCreateSectionOverWindow(windowDc, &header, 3, 2, &at);
    ASSERT_NE(section, nullptr) << bits;
    EXPECT_EQ(at, memory.data());
    // Zero around the window, the window's pixels untouched.
    for (int32_t y = 0; y < kSectionHeight; ++y) {
      for (int32_t i = 0; i < stride; ++i) {
        const size_t k = static_cast<size_t>(y) * stride + i;
        const bool inside = y >= 2 && y < 2 + kHeight && i >= 3 * bytes && i < (3 + kWidth) * bytes;
        ASSERT_EQ(memory[k], inside ? shown[k] : 0) << bits << " bpp, row " << y << " byte " << i;
      }
    }
    void* again = nullptr;
    EXPECT_EQ(PlatformCreateSectionOverWindow(windowDc, &header, 3, 2, &again), nullptr)
        << bits << ": one section per room";

    // Drawn in the section is in the window; presenting it to the matching place keeps it.
    PlatformDc memoryDc = PlatformCreateMemoryDc(windowDc);
    PlatformBitmap previous = PlatformSelectBitmap(memoryDc, section);
    PlatformFillBlack(memoryDc, 3 + 4, 2 + 1, 2, 1);
    EXPECT_EQ(pixels[1 * stride + 4 * bytes], 0) << bits;
    memory[static_cast<size_t>(2 + 3) * stride + (3 + 5) * bytes] = 0x42;
    EXPECT_EQ(PlatformCopyBlock(windowDc, 0, 0, kWidth, kHeight, memoryDc, 3, 2), 1);
    EXPECT_EQ(pixels[3 * stride + 5 * bytes], 0x42) << bits;
    EXPECT_EQ(pixels[1 * stride + 4 * bytes], 0) << bits;
    // The memory is the host's: deleting the section leaves it as it is.
    PlatformSelectBitmap(memoryDc, previous);
    PlatformDeleteBitmap(section);
    PlatformDeleteDc(memoryDc);
    PlatformReleaseWindowDc(window, windowDc);
    EXPECT_EQ(pixels[3 * stride + 5 * bytes], 0x42) << bits;
  }
  SoftResetPlatform();
}

// What each present handed its hook: the window, its pixels and the rectangles reported.
struct Presents {
  std::vector<PlatformWindow> windows;
  std::vector<const uint8_t*> pixels;
  std::vector<std::vector<int32_t>> rects;
};
void NotePresent(void* context, const SoftPresent& present) {
  Presents& seen = *static_cast<Presents*>(context);
  std::vector<int32_t> flat;
  for (int32_t i = 0; i < present.count; ++i) {
    const PlatformRect& r = present.rects[i];
    flat.insert(flat.end(), {r.left, r.top, r.right, r.bottom});
  }
  seen.windows.push_back(present.window);
  seen.pixels.push_back(present.pixels);
  seen.rects.push_back(flat);
}

TEST(SoftWindowPixels, APresentReportsWhatChangedSinceTheLastOne) {
  SoftResetPlatform();
  SoftSetDisplay(40, 30, 32);
  PlatformWindow window = SoftCreateWindow(0, 0, 40, 30);
  PlatformDc dc = PlatformWindowDc(window);
  PlatformDc memory = PlatformCreateMemoryDc(dc);
  BitmapInfoHeader header{40, 40, -30, 1, 32, 0, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  PlatformBitmap bitmap = PlatformCreateSection(dc, &header, &bits);
  PlatformSelectBitmap(memory, bitmap);
  Presents seen;
  SoftSetPresentHook(NotePresent, &seen);

  const PlatformRect copies[] = {{1, 2, 5, 6}, {30, 20, 50, 40}};  // the second cut at the edge
  PlatformFillBlack(dc, 10, 0, 5, 3);
  PlatformFillBlack(dc, -4, 28, 10, 10);  // cut too
  PlatformCopyBlocks(dc, copies, 2, memory, 0, 0);
  PlatformCopyBlocks(dc, copies, 1, memory, 0, 0);  // the fills went with the first present
  for (int i = 0; i < 40; ++i) PlatformFillBlack(dc, i, 0, 1, 1);  // more than are kept apart
  PlatformCopyBlocks(dc, copies, 1, memory, 0, 0);
  const std::vector<std::vector<int32_t>> expected{
      {10, 0, 15, 3, 0, 28, 6, 30, 1, 2, 5, 6, 30, 20, 40, 30}, {1, 2, 5, 6}, {0, 0, 40, 30}};
  EXPECT_EQ(seen.rects, expected);
  int32_t stride = 0;
  const uint8_t* pixels = SoftWindowPixels(window, &stride);
  EXPECT_EQ(seen.windows, std::vector<PlatformWindow>(3, window));
  EXPECT_EQ(seen.pixels, std::vector<const uint8_t*>(3, pixels));

  SoftSetPresentHook(nullptr, nullptr);
  PlatformDeleteDc(memory);
  PlatformDeleteBitmap(bitmap);
  PlatformReleaseWindowDc(window, dc);
  SoftResetPlatform();
}

}  // namespace
