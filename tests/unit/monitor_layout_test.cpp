// SPDX-License-Identifier: MIT
// Several monitors: with the primary alone chosen, the picture and the flakes lie on the primary
// wherever it sits in the window and the other monitors stay black; with every monitor chosen,
// each shows what a single monitor of its size shows. Runs of the whole saver (worker, frame
// clock, presents) on the in-memory display with the virtual clock, compared frame by frame with
// single-monitor runs of each monitor's size.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "animation/frame_loop.h"
#include "frame_rig.h"
#include "platform/headless/soft_saver_run.h"
#include "platform/soft/soft_platform.h"
#include "resources/sprite_sheet_data.h"
#include "settings/saver_settings.h"
#include "shell/saver_lifecycle.h"

namespace {

struct Capture {
  std::mutex lock;
  std::condition_variable signal;
  PlatformWindow window = nullptr;
  int wanted = 0;
  int32_t frameBytes = 0;
  std::vector<std::vector<uint8_t>> frames;
};
Capture capture;

void OnPresent(void* context, const SoftPresent& present) {
  Capture& capture = *static_cast<Capture*>(context);
  std::lock_guard<std::mutex> guard(capture.lock);
  if (present.window != capture.window || static_cast<int>(capture.frames.size()) >= capture.wanted)
    return;
  capture.frames.emplace_back(present.pixels, present.pixels + capture.frameBytes);
  capture.signal.notify_all();
}

SaverSettings wanted;

// A picture that differs everywhere, in screen coordinates moved by (ox, oy).
void PaintPicture(int bits, int32_t width, int32_t height, int32_t ox, int32_t oy) {
  int32_t stride = 0;
  uint8_t* screen = SoftScreenPixels(&stride);
  const int bytes = bits / 8;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = screen + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bytes;
      const int32_t sx = x + ox, sy = y + oy;
      for (int k = 0; k < bytes; ++k) p[k] = static_cast<uint8_t>(sx * 7 + sy * 13 + k * 29);
      if (bits == 16) p[1] &= 0x7f;  // 5-5-5: the top bit is not a colour
      if (bits == 32) p[3] = 0;
    }
  }
}

struct MonitorRun {
  int bits;
  int32_t width;  // the display, which the saver's window covers
  int32_t height;
  std::vector<PlatformRect> monitors;  // empty: one
  int32_t pictureX;                    // where the display lies in the picture
  int32_t pictureY;
  uint32_t clockStart;
};

struct Frames {
  int32_t stride;
  std::vector<std::vector<uint8_t>> frames;
};

constexpr int kFrames = 240;  // small monitors: flakes wrap and come back several times

Frames RunSaver(const MonitorRun& r) {
  uint32_t length = 0;
  const uint8_t* sheet = BuiltInSpriteSheet(&length);
  SoftSaverRun run{};
  run.screenWidth = r.width, run.screenHeight = r.height, run.bitsPerPixel = r.bits;
  run.monitors = r.monitors.data();
  run.monitorCount = static_cast<int32_t>(r.monitors.size());
  run.commandLine = "Hopfall.scr /s";
  run.sprites = sheet, run.spritesLength = length;
  run.virtualClock = true, run.clockStart = r.clockStart;
  run.presentHook = OnPresent;
  run.presentContext = &capture;
  const SettingOverrides overrides = OverridesFor(wanted);
  run.settingOverrides = &overrides;
  OpenSoftDisplay(run);
  PaintPicture(r.bits, r.width, r.height, r.pictureX, r.pictureY);
  Frames result{};
  if (OpenSoftSaverWindow(&run) != 0) return result;
  SoftWindowPixels(run.window, &result.stride);
  {
    std::lock_guard<std::mutex> guard(capture.lock);
    capture.window = run.window;
    capture.wanted = kFrames;
    capture.frameBytes = result.stride * r.height;
    capture.frames.clear();
  }
  if (CreateSoftSaver(run) == 1) {
    std::unique_lock<std::mutex> guard(capture.lock);
    capture.signal.wait(guard, [] { return static_cast<int>(capture.frames.size()) >= kFrames; });
  }
  FinishSoftSaverRun(run);
  SoftResetPlatform();
  result.frames = std::move(capture.frames);
  capture.frames.clear();
  return result;
}

// The part of a frame a rectangle covers, row after row.
std::vector<uint8_t> Crop(const std::vector<uint8_t>& frame, int32_t stride, int bits,
                          const PlatformRect& r) {
  std::vector<uint8_t> out;
  const int bytes = bits / 8;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const uint8_t* row = frame.data() + static_cast<size_t>(y) * stride + r.left * bytes;
    out.insert(out.end(), row, row + (r.right - r.left) * bytes);
  }
  return out;
}

bool Covered(const std::vector<PlatformRect>& rects, int32_t x, int32_t y) {
  for (const PlatformRect& r : rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

struct LayoutCase {
  const char* name;
  int bits;
  int32_t width;
  int32_t height;
  std::vector<PlatformRect> monitors;  // the primary first
  SaverSettings settings;
};

TEST(MonitorLayout, EachMonitorWithFlakesShowsWhatASingleMonitorOfItsSizeShows) {
  // chrNum, ptnNum, dirNum, sinNum, fdoNum, isPreview, monNum
  const SaverSettings primaryOnly{20, kBackgroundDesktop, kDriftDown, kSwayJerky, kFadeOn, 0, 1, 0};
  const SaverSettings everyMonitor{20, kBackgroundDesktop, kDriftRight, kSwaySmooth, kFadeOn, 0, 2,
                                   0};
  const SaverSettings everyBlack{20, kBackgroundBlack, kDriftLeft, kSwayJerky, kFadeOn, 0, 2, 0};
  const std::vector<PlatformRect> topLeft{{0, 0, 64, 48}, {64, 0, 144, 60}};
  const std::vector<PlatformRect> lowerRight{{64, 30, 136, 70}, {0, 0, 64, 48}};
  const std::vector<PlatformRect> three{{50, 20, 100, 60}, {0, 0, 50, 40}, {100, 0, 150, 70}};
  const LayoutCase cases[] = {
      {"32 primary at the top-left, primary only", 32, 144, 60, topLeft, primaryOnly},
      {"32 primary at the top-left, every monitor", 32, 144, 60, topLeft, everyMonitor},
      {"32 primary lower right, primary only", 32, 136, 70, lowerRight, primaryOnly},
      {"24 primary lower right, every monitor", 24, 136, 70, lowerRight, everyMonitor},
      {"16 primary lower right, every monitor, black", 16, 136, 70, lowerRight, everyBlack},
      {"24 three monitors, primary only", 24, 150, 70, three, primaryOnly},
      {"32 three monitors, every monitor", 32, 150, 70, three, everyMonitor},
  };
  constexpr uint32_t kClock = 5000;
  for (const LayoutCase& c : cases) {
    wanted = c.settings;
    const Frames layout = RunSaver({c.bits, c.width, c.height, c.monitors, 0, 0, kClock});
    ASSERT_EQ(layout.frames.size(), static_cast<size_t>(kFrames)) << c.name;
    const size_t withFlakes = c.settings.monNum == kMonitorsAll ? c.monitors.size() : 1;
    for (size_t m = 0; m < withFlakes; ++m) {
      const PlatformRect& r = c.monitors[m];
      // The worker seeds monitor m's field this far from the primary's.
      const uint32_t clock = kClock + 0x9E3779B9u * static_cast<uint32_t>(m);
      const Frames single =
          RunSaver({c.bits, r.right - r.left, r.bottom - r.top, {}, r.left, r.top, clock});
      ASSERT_EQ(single.frames.size(), static_cast<size_t>(kFrames)) << c.name;
      const PlatformRect whole{0, 0, r.right - r.left, r.bottom - r.top};
      for (int f = 0; f < kFrames; ++f) {
        ASSERT_EQ(Crop(layout.frames[f], layout.stride, c.bits, r),
                  Crop(single.frames[f], single.stride, c.bits, whole))
            << c.name << ": monitor " << m << " differs at present " << f + 1;
      }
    }
    // Everything else is black in every frame: the monitors without flakes and the corners no
    // monitor shows.
    const std::vector<PlatformRect> lit(c.monitors.begin(), c.monitors.begin() + withFlakes);
    const int bytes = c.bits / 8;
    for (int f = 0; f < kFrames; f += 37) {
      for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
          if (Covered(lit, x, y)) continue;
          const uint8_t* p = layout.frames[f].data() + static_cast<size_t>(y) * layout.stride +
                             static_cast<size_t>(x) * bytes;
          for (int k = 0; k < bytes; ++k)
            ASSERT_EQ(p[k], 0) << c.name << ": not black at " << x << "," << y << ", present "
                               << f + 1;
        }
      }
    }
  }
}

// The in-memory display reports the monitors a window reaches, cut to it, in its coordinates.
TEST(MonitorLayout, MonitorsAreSeenThroughTheWindow) {
  const PlatformRect monitors[] = {{100, 50, 300, 200}, {0, 0, 100, 120}, {300, 0, 400, 60}};
  SoftResetPlatform();
  SoftSetDisplay(400, 200, 32);
  ASSERT_EQ(SoftSetMonitors(monitors, 3), 0);
  int32_t w = 0, h = 0;
  PlatformScreenSize(&w, &h);
  EXPECT_EQ(w, 200);  // the primary's size
  EXPECT_EQ(h, 150);
  PlatformWindow window = SoftCreateWindow(50, 40, 200, 100);
  PlatformRect found[kMostMonitors];
  int32_t dpis[kMostMonitors] = {};
  ASSERT_EQ(SoftSetMonitorDpi(1, 192), 0);
  ASSERT_EQ(PlatformMonitors(window, found, dpis, kMostMonitors), 2);
  EXPECT_EQ(dpis[0], 96) << "the display's, 100 %";
  EXPECT_EQ(dpis[1], 192) << "each monitor its own";
  EXPECT_EQ(PlatformWindowDpi(window), 96) << "the window's centre lies on the primary";
  PlatformWindow onSecond = SoftCreateWindow(10, 10, 40, 40);
  EXPECT_EQ(PlatformWindowDpi(onSecond), 192);
  EXPECT_EQ(SoftSetMonitorDpi(3, 192), -1) << "no fourth monitor";
  ASSERT_EQ(SoftSetDisplayDpi(144), 0);
  ASSERT_EQ(PlatformMonitors(window, found, dpis, kMostMonitors), 2);
  EXPECT_EQ(dpis[1], 144) << "the display's DPI is every monitor's";
  EXPECT_EQ(std::vector<int32_t>({found[0].left, found[0].top, found[0].right, found[0].bottom}),
            std::vector<int32_t>({50, 10, 200, 100}));
  EXPECT_EQ(std::vector<int32_t>({found[1].left, found[1].top, found[1].right, found[1].bottom}),
            std::vector<int32_t>({0, 0, 50, 80}));
  EXPECT_EQ(PlatformMonitors(window, found, nullptr, 1), 1);
  const PlatformRect outside[] = {{0, 0, 100, 100}, {350, 0, 401, 60}};
  EXPECT_EQ(SoftSetMonitors(outside, 2), -1);  // refused: it leaves the screen
  EXPECT_EQ(PlatformMonitors(window, found, nullptr, kMostMonitors), 2);
  SoftResetPlatform();
}

}  // namespace
