// SPDX-License-Identifier: MIT
// What a present hands the host, not only what the window shows after it: each present's
// rectangles cover the cells the last frame drew and the cells this frame drew and nothing else
// (a flake's old and new cell may go as the one rectangle around both when they overlap), and after
// the window was painted over the next present is whole and the one after is damage-only again.
// A host sends X (or a compositor) just these rectangles, so a present that is always whole, or
// one that misses a cell, shows on screen even where the window's pixels are right.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "animation/flake_model.h"
#include "animation/frame_loop.h"
#include "frame_rig.h"
#include "shell/saver_lifecycle.h"

namespace {

// The rectangles of each present made while `recording` is set (a paint's own copy is not one).
struct Recorder {
  bool recording = false;
  std::vector<std::vector<PlatformRect>> presents;
};

void Record(void* context, const SoftPresent& present) {
  Recorder& r = *static_cast<Recorder*>(context);
  if (r.recording) r.presents.emplace_back(present.rects, present.rects + present.count);
}

// Which pixels of a width x height window the rectangles cover.
std::vector<bool> Coverage(const std::vector<PlatformRect>& rects, int32_t width, int32_t height) {
  std::vector<bool> covered(static_cast<size_t>(width) * height, false);
  for (const PlatformRect& r : rects)
    for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, height); ++y)
      for (int32_t x = std::max(r.left, 0); x < std::min(r.right, width); ++x)
        covered[static_cast<size_t>(y) * width + x] = true;
  return covered;
}

// Work surface cells moved to window coordinates.
std::vector<PlatformRect> InWindow(const PlatformRect* cells, int32_t count) {
  std::vector<PlatformRect> out;
  for (int32_t i = 0; i < count; ++i) {
    const PlatformRect& c = cells[i];
    out.push_back(
        {c.left - kWorkMargin, c.top - kWorkMargin, c.right - kWorkMargin, c.bottom - kWorkMargin});
  }
  return out;
}

TEST(PresentedRects, CoverTheOldAndNewCellsAndAPaintMakesOneWholePresent) {
  constexpr int32_t kWidth = 200, kHeight = 150;
  constexpr int kFrames = 400, kPaintAt = 150;
  for (int bits : {16, 32}) {
    SoftSaverRun run{};
    run.screenWidth = kWidth, run.screenHeight = kHeight, run.bitsPerPixel = bits;
    const SettingOverrides settings{60, kBackgroundDesktop, kDriftRight, kSwayJerky, kFadeOn, 0, 1};
    run.settingOverrides = &settings;
    Recorder recorder;
    run.presentHook = Record;
    run.presentContext = &recorder;
    SaverRun* saver = OpenFrameRig(&run, "Hopfall.scr /s");
    ASSERT_NE(saver, nullptr);
    PlatformRect client{};
    static FlakeField field;
    static FrameDamage damage;
    StartFlakes(saver, run.window, 99, &client, &field, &damage);
    const std::vector<bool> whole(static_cast<size_t>(kWidth) * kHeight, true);

    for (int frame = 1; frame <= kFrames; ++frame) {
      DrawBackground(saver, &field, &damage);
      ComposeFlakes(saver, &field, &damage);
      // Must be covered: every old and new cell. May be: a flake's two cells and, where they
      // overlap, the rectangle around both.
      std::vector<PlatformRect> must = InWindow(damage.drawn, damage.drawnCount);
      const std::vector<PlatformRect> now = InWindow(damage.drawing, damage.drawingCount);
      must.insert(must.end(), now.begin(), now.end());
      std::vector<PlatformRect> may = must;
      const std::vector<PlatformRect> before = InWindow(damage.drawn, damage.drawnCount);
      for (size_t i = 0; i < now.size() && i < before.size(); ++i) {
        const PlatformRect& a = before[i];
        const PlatformRect& b = now[i];
        if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) {
          may.push_back({std::min(a.left, b.left), std::min(a.top, b.top),
                         std::max(a.right, b.right), std::max(a.bottom, b.bottom)});
        }
      }
      if (frame == kPaintAt) {
        SoftInvalidate(run.window, PlatformRect{10, 10, 50, 40});
        ScreenSaverProc(run.window, kMessagePaint, 0, 0);
      }
      recorder.recording = true;
      PresentWorkSurface(saver, &field, client, &damage);
      recorder.recording = false;
      ASSERT_EQ(recorder.presents.size(), static_cast<size_t>(frame)) << "one present a frame";
      const std::vector<bool> covered = Coverage(recorder.presents.back(), kWidth, kHeight);
      if (frame == 1 || frame == kPaintAt) {
        ASSERT_EQ(covered, whole) << bits << " bpp, frame " << frame << ": a whole present";
      } else {
        const std::vector<bool> mustCover = Coverage(must, kWidth, kHeight);
        const std::vector<bool> mayCover = Coverage(may, kWidth, kHeight);
        for (size_t p = 0; p < covered.size(); ++p) {
          ASSERT_TRUE(!mustCover[p] || covered[p])
              << bits << " bpp, frame " << frame << ": a cell's pixel " << p % kWidth << ","
              << p / kWidth << " is not presented";
          ASSERT_TRUE(!covered[p] || mayCover[p])
              << bits << " bpp, frame " << frame << ": pixel " << p % kWidth << "," << p / kWidth
              << " is presented though no flake was or is there";
        }
      }
      MoveFlakes(&field);
    }
    FinishSoftSaverRun(run);
  }
  SoftResetPlatform();
}

}  // namespace
