// Frames restore and present only what changed: under the last frame's cells and this frame's.
// Identity is the contract, so the whole-frame route (restore and present everything, as every
// frame once did) runs beside the damage route over long runs, and the window must show the same
// bytes after every present: every depth, both backgrounds, each motion, direction and fade, full
// screen and preview (one nearly as large as the screen), 20 and 200 flakes, with wraps and
// respawns, and with the window painted over by the system now and then.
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
};

constexpr int32_t kScreenWidth = 120;
constexpr int32_t kScreenHeight = 90;
constexpr int kFrames = 2000;
constexpr int kPaintEvery = 333;  // the system paints the window over now and then

uint64_t Fnv(const uint8_t* bytes, size_t length, uint64_t h = 1469598103934665603ull) {
  for (size_t i = 0; i < length; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

// The window's bytes after each present of one run, as hashes, frame by frame.
std::vector<uint64_t> RunFrames(const RouteCase& c, bool damageRoute) {
  SoftSaverRun run{};
  run.screenWidth = kScreenWidth, run.screenHeight = kScreenHeight, run.bitsPerPixel = c.bits;
  run.previewWidth = c.previewWidth, run.previewHeight = c.previewHeight;
  EXPECT_TRUE(OpenFrameRig(&run, c.previewWidth != 0 ? "Hopfall.scr /p 1" : "Hopfall.scr /s"));
  int32_t stride = 0;

  saverSettings = c.settings;
  saverSettings.isPreview = c.previewWidth != 0 ? kRunPreview : kRunFullScreen;
  PlatformRect client{};
  PlatformClientRect(run.window, &client);
  static FlakeField field;
  static FrameDamage damage;
  field = FlakeField{};
  SeedRandom(&field, 4242);
  SetUpFlakeField(&field, client);
  SpawnFlakes(&field, nullptr);
  StartFrameDamage(&damage);
  FrameDamage* route = damageRoute ? &damage : nullptr;

  std::vector<uint64_t> hashes;
  for (int frame = 1; frame <= kFrames; ++frame) {
    DrawBackground(&field, route);
    ComposeFlakes(&field, route);
    if (frame % kPaintEvery == 0) {
      SoftInvalidate(run.window, PlatformRect{3, 2, client.right - 5, client.bottom - 7});
      ScreenSaverProc(run.window, kMessagePaint, 0, 0);
    }
    PresentWorkSurface(&field, client, route);
    MoveFlakes(&field);
    const uint8_t* pixels = SoftWindowPixels(run.window, &stride);
    hashes.push_back(Fnv(pixels, static_cast<size_t>(stride) * (client.bottom - client.top)));
  }
  FinishSoftSaverRun(run);
  SoftResetPlatform();
  return hashes;
}

TEST(DamageRoute, ShowsWhatTheWholeFrameRouteShowsAfterEveryPresent) {
  // chrNum, ptnNum, dirNum, sinNum, fdoNum, isPreview
  const RouteCase cases[] = {
      {"32 desktop jerky down fade 200", 32, {200, 1, 2, 1, 1, 0}, 0, 0},
      {"32 black smooth right no-fade 20", 32, {20, 2, 3, 2, 2, 0}, 0, 0},
      {"24 desktop smooth left fade 200", 24, {200, 1, 1, 2, 1, 0}, 0, 0},
      {"24 black jerky right fade 20", 24, {20, 2, 3, 1, 1, 0}, 0, 0},
      {"16 desktop jerky left no-fade 200", 16, {200, 1, 1, 1, 2, 0}, 0, 0},
      {"16 black smooth down fade 200", 16, {200, 2, 2, 2, 1, 0}, 0, 0},
      {"32 preview desktop", 32, {200, 1, 2, 1, 1, 0}, 80, 60},
      {"24 preview black right", 24, {200, 2, 3, 2, 1, 0}, 80, 60},
      {"16 preview desktop left", 16, {200, 1, 1, 2, 2, 0}, 80, 60},
      {"32 preview nearly the screen", 32, {200, 1, 3, 1, 1, 0}, 118, 88},
      {"16 preview nearly the screen", 16, {200, 2, 1, 2, 1, 0}, 118, 88},
  };
  for (const RouteCase& c : cases) {
    const std::vector<uint64_t> whole = RunFrames(c, false);
    const std::vector<uint64_t> damage = RunFrames(c, true);
    ASSERT_EQ(whole.size(), damage.size());
    for (size_t i = 0; i < whole.size(); ++i)
      ASSERT_EQ(damage[i], whole[i]) << c.name << ": the window differs after present " << i + 1;
  }
}

}  // namespace
