// SPDX-License-Identifier: MIT
// Sprites at scale N: over black, the frames of an N*W x N*H screen at scale N are the frames of a
// W x H screen at scale 1 with every pixel made N x N, after every present of a long run (wraps,
// respawns, fades); the picture under them keeps its own pixels; and the scale a monitor's DPI
// gives.
#include "animation/sprite_scale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "animation/frame_loop.h"
#include "frame_rig.h"

namespace {

TEST(SpriteScale, DpiGivesTheNearestWholeScaleHalvesUp) {
  const struct {
    int32_t dpi, scale;
  } cases[] = {{96, 1},  {120, 1}, {143, 1}, {144, 2}, {168, 2}, {192, 2}, {239, 2},
               {240, 3}, {288, 3}, {336, 4}, {480, 4}, {72, 1},  {0, 1},   {-96, 1}};
  for (const auto& c : cases) EXPECT_EQ(ScaleForDpi(c.dpi), c.scale) << c.dpi << " dpi";
  EXPECT_EQ(ScaleFor(0, 192), 2) << "from the display";
  EXPECT_EQ(ScaleFor(3, 96), 3) << "the setting fixes it";
  EXPECT_EQ(ScaleFor(1, 288), 1);
}

// The window's pixels after each present of a run on a width x height screen at `scale`.
struct ScaledRun {
  int bits;
  int32_t width, height;
  int32_t scale;
  SaverSettings settings;
  int frames;
};

std::vector<std::vector<uint8_t>> Frames(const ScaledRun& r, int32_t* rowStride) {
  SoftSaverRun run{};
  run.screenWidth = r.width, run.screenHeight = r.height, run.bitsPerPixel = r.bits;
  SaverSettings settings = r.settings;
  settings.scale = r.scale;
  const SettingOverrides overrides = OverridesFor(settings);
  run.settingOverrides = &overrides;
  std::vector<std::vector<uint8_t>> frames;
  SaverRun* saver = OpenFrameRig(&run, "Hopfall.scr /s");
  EXPECT_NE(saver, nullptr);
  if (saver == nullptr) return frames;
  PlatformRect client{};
  static FlakeField field;
  static FrameDamage damage;
  StartFlakes(saver, run.window, 4711, &client, &field, &damage);
  EXPECT_EQ(field.scale, r.scale);
  const uint8_t* pixels = SoftWindowPixels(run.window, rowStride);
  for (int frame = 0; frame < r.frames; ++frame) {
    DrawBackground(saver, &field, &damage);
    ComposeFlakes(saver, &field, &damage);
    PresentWorkSurface(saver, &field, client, &damage);
    MoveFlakes(&field);
    frames.emplace_back(pixels, pixels + static_cast<size_t>(*rowStride) * r.height);
  }
  FinishSoftSaverRun(run);
  SoftResetPlatform();
  return frames;
}

TEST(SpriteScale, AFrameAtScaleNIsTheFrameAtScaleOneEnlarged) {
  constexpr int32_t kWidth = 90, kHeight = 70;
  constexpr int kFrames = 300;  // flakes fall through the screen, fade and come back
  // chrNum, ptnNum, dirNum, sinNum, fdoNum, isPreview, monNum, scale
  const SaverSettings jerkyLeftFading{60, kBackgroundBlack, kDriftLeft, kSwayJerky, kFadeOn, 0, 1,
                                      0};
  const SaverSettings smoothRightPlain{
      60, kBackgroundBlack, kDriftRight, kSwaySmooth, kFadeOff, 0, 1, 0};
  for (int bits : {16, 24, 32}) {
    for (const SaverSettings& settings : {jerkyLeftFading, smoothRightPlain}) {
      int32_t smallStride = 0;
      const auto small = Frames({bits, kWidth, kHeight, 1, settings, kFrames}, &smallStride);
      for (int32_t n : {2, 3}) {
        int32_t bigStride = 0;
        const auto big = Frames({bits, n * kWidth, n * kHeight, n, settings, kFrames}, &bigStride);
        ASSERT_EQ(big.size(), small.size());
        const int bytes = bits / 8;
        for (size_t f = 0; f < big.size(); ++f) {
          for (int32_t y = 0; y < n * kHeight; ++y) {
            for (int32_t x = 0; x < n * kWidth; ++x) {
              const uint8_t* want = &small[f][(y / n) * smallStride + (x / n) * bytes];
              const uint8_t* got = &big[f][y * bigStride + x * bytes];
              ASSERT_EQ(0, std::memcmp(want, got, static_cast<size_t>(bytes)))
                  << bits << " bpp, scale " << n << ", direction " << settings.dirNum << ", frame "
                  << f + 1 << ", pixel " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

// Over the desktop at scale 2, wherever no flake was drawn the window shows the picture's own
// pixels, not a picture enlarged with the flakes.
TEST(SpriteScale, ThePictureKeepsTheScreensPixels) {
  constexpr int32_t kWidth = 160, kHeight = 120;
  SoftSaverRun run{};
  run.screenWidth = kWidth, run.screenHeight = kHeight, run.bitsPerPixel = 32;
  const SettingOverrides overrides{20, kBackgroundDesktop, kDriftDown, kSwayJerky, kFadeOn, 0, 2};
  run.settingOverrides = &overrides;
  SaverRun* saver = OpenFrameRig(&run, "Hopfall.scr /s");
  ASSERT_NE(saver, nullptr);
  std::vector<uint8_t> picture(
      saver->ScreenSurface.pixels,
      saver->ScreenSurface.pixels + static_cast<size_t>(saver->ScreenSurface.rowStride) * kHeight);
  PlatformRect client{};
  static FlakeField field;
  static FrameDamage damage;
  StartFlakes(saver, run.window, 5, &client, &field, &damage);
  for (int i = 0; i < 60; ++i) MoveFlakes(&field);  // onto the screen
  DrawBackground(saver, &field, &damage);
  ComposeFlakes(saver, &field, &damage);
  PresentWorkSurface(saver, &field, client, &damage);
  int32_t stride = 0;
  const uint8_t* pixels = SoftWindowPixels(run.window, &stride);
  std::vector<bool> underFlake(static_cast<size_t>(kWidth) * kHeight, false);
  int32_t cells = 0;
  for (int32_t i = 0; i < damage.drawnCount; ++i) {
    const PlatformRect& c = damage.drawn[i];
    if (c.right > c.left) {
      ++cells;
      EXPECT_LE(c.right - c.left, 48);
      EXPECT_LE(c.bottom - c.top, 48);
    }
    for (int32_t y = std::max(c.top - kWorkMargin, 0);
         y < std::min(c.bottom - kWorkMargin, kHeight); ++y)
      for (int32_t x = std::max(c.left - kWorkMargin, 0);
           x < std::min(c.right - kWorkMargin, kWidth); ++x)
        underFlake[static_cast<size_t>(y) * kWidth + x] = true;
  }
  EXPECT_GT(cells, 5) << "flakes on the screen";
  int32_t picturePixels = 0;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      if (underFlake[static_cast<size_t>(y) * kWidth + x]) continue;
      ++picturePixels;
      ASSERT_EQ(0, std::memcmp(&pixels[y * stride + x * 4],
                               &picture[y * saver->ScreenSurface.rowStride + x * 4], 4))
          << x << "," << y;
    }
  EXPECT_GT(picturePixels, kWidth * kHeight / 2);
  FinishSoftSaverRun(run);
  SoftResetPlatform();
}

}  // namespace

namespace {

// Where the scale comes from in a run: each monitor's DPI with every monitor chosen, the
// primary's otherwise, the screen's for a preview, and SCALE over all of them.
TEST(SpriteScale, EachMonitorItsOwnScaleThePreviewItsScreens) {
  const PlatformRect monitors[] = {{0, 0, 160, 120}, {160, 0, 320, 120}};
  const struct {
    const char* name;
    const char* commandLine;
    int32_t monNum, scale;
    std::vector<int32_t> expected;  // each field's scale
  } cases[] = {
      {"every monitor, each its own", "Hopfall.scr /s", 2, 0, {1, 2}},
      {"the primary alone", "Hopfall.scr /s", 1, 0, {1}},
      {"every monitor, SCALE fixed", "Hopfall.scr /s", 2, 3, {3, 3}},
      {"the preview, as its screen", "Hopfall.scr /p 1", 2, 0, {2}},
  };
  for (const auto& c : cases) {
    SoftSaverRun run{};
    run.screenWidth = 320, run.screenHeight = 120, run.bitsPerPixel = 32;
    const bool preview = std::string(c.commandLine).find("/p") != std::string::npos;
    if (!preview) run.monitors = monitors, run.monitorCount = 2;
    if (preview) run.previewWidth = 100, run.previewHeight = 80;
    const SettingOverrides overrides{20, 0, 0, 0, 0, c.monNum, c.scale};
    run.settingOverrides = &overrides;
    run.commandLine = c.commandLine;
    run.sprites = nullptr;
    OpenSoftDisplay(run);
    if (preview) {
      ASSERT_EQ(SoftSetDisplayDpi(192), 0);
    } else {
      ASSERT_EQ(SoftSetMonitorDpi(1, 192), 0);
    }
    ASSERT_EQ(StartSoftSaverRun(&run), 1) << c.name;
    SaverRun* saver = SaverRunOf(run.window);
    ASSERT_NE(saver, nullptr);
    uint32_t length = 0;
    const uint8_t* sheet = BuiltInSpriteSheet(&length);
    LoadBitmapToSurface(&saver->SpriteSurface, 0, 0, sheet, length);
    PrepareSpriteCells(saver);
    PlatformRect client{};
    PlatformClientRect(run.window, &client);
    static FlakeField fields[kMostMonitors];
    const int32_t count = SetUpMonitorFields(*saver, fields, client);
    ASSERT_EQ(count, static_cast<int32_t>(c.expected.size())) << c.name;
    for (int32_t f = 0; f < count; ++f) EXPECT_EQ(fields[f].scale, c.expected[f]) << c.name;
    FinishSoftSaverRun(run);
    EXPECT_EQ(SoftLiveObjects(), 0) << c.name << ": the enlarged sheets are released too";
    SoftResetPlatform();
  }
}

}  // namespace
