// A frame with 200 flakes (background restored under the last frame's cells, composition, present
// of what changed into an in-memory window) at 1920 x 1080 and 3840 x 2160, beside the whole-frame
// route (restore and present the whole screen) and its floor, two copies of the screen area, all
// measured by the same binary in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "animation/flake_model.h"
#include "animation/frame_loop.h"
#include "animation/sprite_sheet.h"
#include "imaging/drawing_surface.h"
#include "imaging/load_bitmap.h"
#include "platform/soft/soft_platform.h"
#include "platform/soft/soft_saver_run.h"
#include "resources/sprite_sheet_data.h"
#include "settings/saver_settings.h"
#include "shell/saver_lifecycle.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

struct FrameRig {
  SoftSaverRun run;
  PlatformWindow window;
  PlatformRect client;
  FlakeField field;
  FrameDamage damage;
};

// A saver window on the in-memory display with everything acquired but no worker: the benchmark
// drives the frames itself.
void SetUpRig(FrameRig* rig, int bitsPerPixel, int32_t width = kWidth, int32_t height = kHeight) {
  rig->run = SoftSaverRun{};
  rig->run.screenWidth = width, rig->run.screenHeight = height;
  rig->run.bitsPerPixel = bitsPerPixel;
  rig->run.commandLine = "hopfall /s";
  OpenSoftDisplay(rig->run);
  int32_t stride = 0;
  uint8_t* screen = SoftScreenPixels(&stride);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < stride; ++x) screen[y * stride + x] = static_cast<uint8_t>(x * 7 + y);
  StartSoftSaverRun(&rig->run);  // no DATA001 here: no worker starts
  rig->window = rig->run.window;
  uint32_t length = 0;
  const uint8_t* sheet = BuiltInSpriteSheet(&length);
  LoadBitmapToSurface(SpriteSurface.dc, 0, 0, sheet, length);
  PlatformCopyDesktopUnderWindow(rig->window, ScreenSurface.dc, 0, 0, screenWidth, screenHeight);
  saverSettings = SaverSettings{kFlakeCountMost, kBackgroundDesktop, kDriftDown, kSwaySmooth,
                                kFadeOn,         kRunFullScreen};
  PlatformClientRect(rig->window, &rig->client);
  rig->field = FlakeField{};
  SeedRandom(&rig->field, 12345);
  SetUpFlakeField(&rig->field, rig->client);
  SpawnFlakes(&rig->field, nullptr);
  // Let the flakes fall onto the screen and spread down to the fade line before measuring, and
  // draw one frame so the damage route has a last frame to go from.
  for (int i = 0; i < 400; ++i) MoveFlakes(&rig->field);
  StartFrameDamage(&rig->damage);
  DrawBackground(&rig->field, &rig->damage);
  ComposeFlakes(&rig->field, &rig->damage);
  PresentWorkSurface(&rig->field, rig->client, &rig->damage);
  MoveFlakes(&rig->field);
}

void TearDownRig(FrameRig* rig) {
  FinishSoftSaverRun(rig->run);
  SoftResetPlatform();
}

// Arguments: bits per pixel; the damage route (1) or the whole-frame route (0).
void RunFrames(benchmark::State& state, int32_t width, int32_t height) {
  static FrameRig rig;  // large: not on the stack
  SetUpRig(&rig, static_cast<int>(state.range(0)), width, height);
  FrameDamage* damage = state.range(1) != 0 ? &rig.damage : nullptr;
  for (auto _ : state) {
    DrawBackground(&rig.field, damage);
    ComposeFlakes(&rig.field, damage);
    PresentWorkSurface(&rig.field, rig.client, damage);
    MoveFlakes(&rig.field);
    benchmark::ClobberMemory();
  }
  TearDownRig(&rig);
}

void BM_Frame(benchmark::State& state) {
  RunFrames(state, kWidth, kHeight);
}
BENCHMARK(BM_Frame)
    ->ArgsProduct({{16, 24, 32}, {1, 0}})
    ->ArgNames({"bpp", "damage"})
    ->Unit(benchmark::kMicrosecond);

void BM_FrameUhd(benchmark::State& state) {
  RunFrames(state, 2 * kWidth, 2 * kHeight);
}
BENCHMARK(BM_FrameUhd)
    ->ArgsProduct({{16, 24, 32}, {1}})
    ->ArgNames({"bpp", "damage"})
    ->Unit(benchmark::kMicrosecond);

// The parts of a frame on their own (damage route), to see where the time goes.
void BM_FramePart(benchmark::State& state) {
  static FrameRig rig;
  SetUpRig(&rig, static_cast<int>(state.range(0)));
  const int part = static_cast<int>(state.range(1));
  for (auto _ : state) {
    if (part == 0) DrawBackground(&rig.field, &rig.damage);
    if (part == 1) ComposeFlakes(&rig.field, &rig.damage);
    if (part == 2) PresentWorkSurface(&rig.field, rig.client, &rig.damage);
    benchmark::ClobberMemory();
  }
  TearDownRig(&rig);
}
BENCHMARK(BM_FramePart)
    ->ArgsProduct({{16, 24, 32}, {0, 1, 2}})
    ->ArgNames({"bpp", "part"})
    ->Unit(benchmark::kMicrosecond);

// The floor: the screen area copied in and out once each.
void BM_FrameFloor(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * (state.range(0) / 8);
  std::vector<uint8_t> a(bytes, 1), b(bytes, 2), c(bytes, 3);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    std::memcpy(c.data(), b.data(), bytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameFloor)->Arg(16)->Arg(24)->Arg(32)->ArgName("bpp")->Unit(benchmark::kMicrosecond);

}  // namespace
