// SPDX-License-Identifier: MIT
// Frames restore and present only what changed: under the last frame's cells and this frame's.
// Identity is the contract, so the whole-frame route (restore and present everything, as every
// frame once did) runs beside the damage route over long runs, and the window must show the same
// bytes after every present: every depth, both backgrounds, each motion, direction and fade, full
// screen and preview (one nearly as large as the screen), 20 and 200 flakes, with wraps and
// respawns, and with the window painted over by the system now and then; and on several monitors,
// the primary alone or each its own field. The damage route runs twice: presenting by copies onto
// the window, and composing in the window's own pixels, where a present copies nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "animation/flake_model.h"
#include "animation/frame_loop.h"
#include "frame_rig.h"
#include "settings/saver_settings.h"
#include "shell/saver_lifecycle.h"

namespace {

struct RouteCase {
  const char* name;
  int bits;
  SaverSettings settings;  // isPreview set from previewWidth
  int32_t previewWidth;    // 0: full screen
  int32_t previewHeight;
  int32_t monitorCount = 0;  // 0: the screen is one monitor
  PlatformRect monitors[3] = {};
};

constexpr int32_t kScreenWidth = 120;
constexpr int32_t kScreenHeight = 90;
constexpr int kFrames = 2000;
constexpr int kPaintEvery = 333;  // the system paints the window over now and then

uint64_t Fnv(const uint8_t* bytes, size_t length, uint64_t h = 1469598103934665603ull) {
  for (size_t i = 0; i < length; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

enum Route {
  kWholeFrames,       // restore and present everything, every frame
  kDamage,            // only what changed, copied from the work surface onto the window
  kDamageOverWindow,  // the same, composed in the window's own pixels (as the X11 host runs)
};

// The window's bytes after each present of one run, as hashes, frame by frame.
std::vector<uint64_t> RunFrames(const RouteCase& c, Route routeTaken) {
  SoftSaverRun run{};
  run.screenWidth = kScreenWidth, run.screenHeight = kScreenHeight, run.bitsPerPixel = c.bits;
  run.previewWidth = c.previewWidth, run.previewHeight = c.previewHeight;
  run.monitors = c.monitors, run.monitorCount = c.monitorCount;
  std::vector<uint8_t> room;
  if (routeTaken == kDamageOverWindow) {
    room.assign(static_cast<size_t>(SaverWindowRoomStride(kScreenWidth, c.bits)) *
                    SaverWindowRoomRows(kScreenHeight),
                0xA5);  // not zero: what the window does not show must not matter
    run.windowRoom = room.data();
  }
  // What creation reads, in place of a settings file.
  const SettingOverrides wanted = OverridesFor(c.settings);
  run.settingOverrides = &wanted;
  SaverRun* saver = OpenFrameRig(&run, c.previewWidth != 0 ? "Hopfall.scr /p 1" : "Hopfall.scr /s");
  EXPECT_NE(saver, nullptr);
  if (saver == nullptr) return {};
  // Full screen, the surfaces covering the window: the work surface lies over the window's pixels.
  // A preview, or the primary alone on several monitors: the window's pixels are apart.
  const bool coversWindow = c.previewWidth == 0 && (c.monitorCount == 0 || c.settings.monNum == 2);
  EXPECT_EQ(saver->WorkSurface.overWindow, routeTaken == kDamageOverWindow && coversWindow)
      << c.name;
  const bool damageRoute = routeTaken != kWholeFrames;
  int32_t stride = 0;

  PlatformRect client{};
  static FlakeField fields[kMostMonitors];
  static FrameDamage damages[kMostMonitors];
  const int32_t count = StartMonitorFlakes(saver, run.window, 4242, &client, fields, damages);
  FrameDamage* route = damageRoute ? damages : nullptr;

  std::vector<uint64_t> hashes;
  for (int frame = 1; frame <= kFrames; ++frame) {
    for (int32_t f = 0; f < count; ++f)
      DrawBackground(saver, &fields[f], route ? &damages[f] : nullptr);
    for (int32_t f = 0; f < count; ++f)
      ComposeFlakes(saver, &fields[f], route ? &damages[f] : nullptr);
    if (frame % kPaintEvery == 0) {
      SoftInvalidate(run.window, PlatformRect{3, 2, client.right - 5, client.bottom - 7});
      ScreenSaverProc(run.window, kMessagePaint, 0, 0);
    }
    PresentFields(saver, fields, count, client, route);
    for (int32_t f = 0; f < count; ++f) MoveFlakes(&fields[f]);
    const uint8_t* pixels = SoftWindowPixels(run.window, &stride);
    // Row by row: past the window's right edge a row may run on into memory it does not show.
    const size_t rowBytes = static_cast<size_t>(client.right - client.left) * (c.bits / 8);
    uint64_t h = Fnv(nullptr, 0);
    for (int32_t y = 0; y < client.bottom - client.top; ++y)
      h = Fnv(pixels + static_cast<size_t>(y) * stride, rowBytes, h);
    hashes.push_back(h);
  }
  FinishSoftSaverRun(run);
  SoftResetPlatform();
  return hashes;
}

TEST(DamageRoute, ShowsWhatTheWholeFrameRouteShowsAfterEveryPresent) {
  // chrNum, ptnNum, dirNum, sinNum, fdoNum, isPreview, monNum
  const RouteCase cases[] = {
      {"32 desktop jerky down fade 200", 32, {200, 1, 2, 1, 1, 0, 1, 0}, 0, 0},
      {"32 black smooth right no-fade 20", 32, {20, 2, 3, 2, 2, 0, 1, 0}, 0, 0},
      {"24 desktop smooth left fade 200", 24, {200, 1, 1, 2, 1, 0, 1, 0}, 0, 0},
      {"24 black jerky right fade 20", 24, {20, 2, 3, 1, 1, 0, 1, 0}, 0, 0},
      {"16 desktop jerky left no-fade 200", 16, {200, 1, 1, 1, 2, 0, 1, 0}, 0, 0},
      {"16 black smooth down fade 200", 16, {200, 2, 2, 2, 1, 0, 1, 0}, 0, 0},
      {"32 preview desktop", 32, {200, 1, 2, 1, 1, 0, 1, 0}, 80, 60},
      {"24 preview black right", 24, {200, 2, 3, 2, 1, 0, 1, 0}, 80, 60},
      {"16 preview desktop left", 16, {200, 1, 1, 2, 2, 0, 1, 0}, 80, 60},
      {"32 preview nearly the screen", 32, {200, 1, 3, 1, 1, 0, 1, 0}, 118, 88},
      {"16 preview nearly the screen", 16, {200, 2, 1, 2, 1, 0, 1, 0}, 118, 88},
      // Three monitors of different heights side by side, the primary in the middle and lower.
      {"32 primary only, in the middle",
       32,
       {200, 1, 2, 1, 1, 0, 1, 0},
       0,
       0,
       3,
       {{40, 30, 80, 90}, {0, 0, 40, 60}, {80, 10, 120, 50}}},
      {"24 every monitor",
       24,
       {200, 1, 3, 2, 1, 0, 2, 0},
       0,
       0,
       3,
       {{40, 30, 80, 90}, {0, 0, 40, 60}, {80, 10, 120, 50}}},
      {"16 every monitor, black, two",
       16,
       {20, 2, 1, 1, 1, 0, 2, 0},
       0,
       0,
       2,
       {{0, 40, 60, 90}, {60, 0, 120, 70}}},
  };
  for (const RouteCase& c : cases) {
    const std::vector<uint64_t> whole = RunFrames(c, kWholeFrames);
    for (Route route : {kDamage, kDamageOverWindow}) {
      const std::vector<uint64_t> damage = RunFrames(c, route);
      ASSERT_EQ(whole.size(), damage.size());
      for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_EQ(damage[i], whole[i]) << c.name << (route == kDamage ? "" : ", over the window")
                                       << ": the window differs after present " << i + 1;
    }
  }
}

}  // namespace
