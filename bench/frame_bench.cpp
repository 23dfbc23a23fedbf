// SPDX-License-Identifier: MIT
// A frame with 200 flakes (background restored under the last frame's cells, composition, present
// of what changed into an in-memory window) at 1920 x 1080, at 3840 x 2160, and on two 1080p
// monitors with 200 flakes each, beside the whole-frame route (restore and present the whole
// screen) and its floor, two copies of the screen area, all measured by the same binary in the
// same run. Each both ways a frame reaches the window: copied onto it from the work surface (as a
// GDI window needs), and composed in the window's own pixels (as the X11 host does, where a
// present copies nothing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "animation/flake_model.h"
#include "animation/frame_loop.h"
#include "animation/sprite_scale.h"
#include "animation/sprite_sheet.h"
#include "imaging/drawing_surface.h"
#include "imaging/load_bitmap.h"
#include "platform/headless/soft_saver_run.h"
#include "platform/soft/soft_platform.h"
#include "resources/sprite_sheet_data.h"
#include "settings/saver_settings.h"
#include "shell/saver_lifecycle.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

struct FrameRig {
  SoftSaverRun run;
  SaverRun* saver;                  // the saver's run in that window
  std::vector<uint8_t> windowRoom;  // the window's pixels with room around them, as X11 gives
  PlatformWindow window;
  PlatformRect client;
  int32_t fieldCount;
  FlakeField fields[kMostMonitors];
  FrameDamage damages[kMostMonitors];
};

const SaverSettings kBenchSettings{kFlakeCountMost, kBackgroundDesktop, kDriftDown,   kSwaySmooth,
                                   kFadeOn,         kRunFullScreen,     kMonitorsAll, 1};
const SettingOverrides kBenchOverrides{
    kBenchSettings.chrNum, kBenchSettings.ptnNum, kBenchSettings.dirNum, kBenchSettings.sinNum,
    kBenchSettings.fdoNum, kBenchSettings.monNum, kBenchSettings.scale};

// One frame of every field, as the worker draws it (without its wait for the clock).
void DrawFrame(FrameRig* rig, FrameDamage* damages) {
  const int32_t n = rig->fieldCount;
  SaverRun* saver = rig->saver;
  for (int32_t f = 0; f < n; ++f)
    DrawBackground(saver, &rig->fields[f], damages ? &damages[f] : nullptr);
  for (int32_t f = 0; f < n; ++f)
    ComposeFlakes(saver, &rig->fields[f], damages ? &damages[f] : nullptr);
  PresentFields(saver, rig->fields, n, rig->client, damages);
  for (int32_t f = 0; f < n; ++f) MoveFlakes(&rig->fields[f]);
}

// A saver window on the in-memory display with everything acquired but no worker: the benchmark
// drives the frames itself.
// `inWindow`: the saver composes in the window's own pixels (the X11 host's route) rather than
// copying its frames onto the window (the route GDI windows need).
// `monitors` (with `monitorCount`): the display's monitors, each with a field of its own.
void SetUpRig(FrameRig* rig, int bitsPerPixel, bool inWindow, int32_t width = kWidth,
              int32_t height = kHeight, const PlatformRect* monitors = nullptr,
              int32_t monitorCount = 0, int32_t scale = 1) {
  rig->run = SoftSaverRun{};
  rig->run.screenWidth = width, rig->run.screenHeight = height;
  rig->run.bitsPerPixel = bitsPerPixel;
  rig->run.monitors = monitors, rig->run.monitorCount = monitorCount;
  rig->run.commandLine = "hopfall /s";
  rig->windowRoom.clear();
  if (inWindow) {
    rig->windowRoom.resize(static_cast<size_t>(SaverWindowRoomStride(width, bitsPerPixel)) *
                           SaverWindowRoomRows(height));
    rig->run.windowRoom = rig->windowRoom.data();
  }
  OpenSoftDisplay(rig->run);
  int32_t stride = 0;
  uint8_t* screen = SoftScreenPixels(&stride);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < stride; ++x) screen[y * stride + x] = static_cast<uint8_t>(x * 7 + y);
  static SettingOverrides overrides;
  overrides = kBenchOverrides;
  overrides.scale = scale;
  rig->run.settingOverrides = &overrides;
  StartSoftSaverRun(&rig->run);  // no DATA001 here: no worker starts
  rig->window = rig->run.window;
  SaverRun* saver = SaverRunOf(rig->window);
  rig->saver = saver;
  uint32_t length = 0;
  const uint8_t* sheet = BuiltInSpriteSheet(&length);
  LoadBitmapToSurface(&saver->SpriteSurface, 0, 0, sheet, length);
  PrepareSpriteCells(saver);
  PlatformCopyDesktopUnderWindow(rig->window, saver->ScreenSurface.dc, 0, 0, saver->screenWidth,
                                 saver->screenHeight);
  PlatformClientRect(rig->window, &rig->client);
  for (FlakeField& field : rig->fields) field = FlakeField{};
  rig->fieldCount = SetUpMonitorFields(*saver, rig->fields, rig->client);
  for (int32_t f = 0; f < rig->fieldCount; ++f) {
    FlakeField* field = &rig->fields[f];
    SeedRandom(field, 12345 + f);
    SpawnFlakes(field, nullptr, nullptr);
    // Let the flakes fall onto the screen and spread down to the fade line before measuring.
    for (int i = 0; i < 400; ++i) MoveFlakes(field);
    StartFrameDamage(saver, &rig->damages[f]);
  }
  // One frame, so the damage route has a last frame to go from.
  DrawFrame(rig, rig->damages);
}

void TearDownRig(FrameRig* rig) {
  FinishSoftSaverRun(rig->run);
  SoftResetPlatform();
}

// Arguments: bits per pixel; the damage route (1) or the whole-frame route (0); frames composed in
// the window's pixels (1) or copied onto it (0).
void RunFrames(benchmark::State& state, int32_t width, int32_t height,
               const PlatformRect* monitors = nullptr, int32_t monitorCount = 0,
               int32_t scale = 1) {
  static FrameRig rig;  // large: not on the stack
  SetUpRig(&rig, static_cast<int>(state.range(0)), state.range(2) != 0, width, height, monitors,
           monitorCount, scale);
  if (rig.saver->WorkSurface.overWindow != (state.range(2) != 0))
    state.SkipWithError("route not taken");
  FrameDamage* damages = state.range(1) != 0 ? rig.damages : nullptr;
  for (auto _ : state) {
    DrawFrame(&rig, damages);
    benchmark::ClobberMemory();
  }
  TearDownRig(&rig);
}

void BM_Frame(benchmark::State& state) {
  RunFrames(state, kWidth, kHeight);
}
BENCHMARK(BM_Frame)
    ->ArgsProduct({{16, 24, 32}, {1, 0}, {0, 1}})
    ->ArgNames({"bpp", "damage", "inwindow"})
    ->Unit(benchmark::kMicrosecond);

void BM_FrameUhd(benchmark::State& state) {
  RunFrames(state, 2 * kWidth, 2 * kHeight);
}
BENCHMARK(BM_FrameUhd)
    ->ArgsProduct({{16, 24, 32}, {1}, {0, 1}})
    ->ArgNames({"bpp", "damage", "inwindow"})
    ->Unit(benchmark::kMicrosecond);

// A 4K screen at 200 %: the sprites twice their size, the same picture a 1080p screen shows at
// 100 %, at four times the pixels.
void BM_FrameUhdScale2(benchmark::State& state) {
  RunFrames(state, 2 * kWidth, 2 * kHeight, nullptr, 0, 2);
}
BENCHMARK(BM_FrameUhdScale2)
    ->ArgsProduct({{16, 24, 32}, {1}, {0, 1}})
    ->ArgNames({"bpp", "damage", "inwindow"})
    ->Unit(benchmark::kMicrosecond);

// Two 1080p monitors side by side, every monitor chosen: twice the flakes, twice the area.
void BM_FrameTwoMonitors(benchmark::State& state) {
  const PlatformRect monitors[] = {{0, 0, kWidth, kHeight}, {kWidth, 0, 2 * kWidth, kHeight}};
  RunFrames(state, 2 * kWidth, kHeight, monitors, 2);
}
BENCHMARK(BM_FrameTwoMonitors)
    ->ArgsProduct({{16, 24, 32}, {1}, {0, 1}})
    ->ArgNames({"bpp", "damage", "inwindow"})
    ->Unit(benchmark::kMicrosecond);

// The parts of a frame (damage route), each timed inside whole frames as the worker draws them, so
// the parts of one depth, route and scale add up to its frame: 0 restoring the background under
// the last frame's cells, 1 composing the flakes, 2 presenting, 3 moving the flakes; 1080p at
// scale 1 (BM_Frame), or 4K at scale 2 (BM_FrameUhdScale2).
void BM_FramePart(benchmark::State& state) {
  static FrameRig rig;
  const int32_t scale = static_cast<int32_t>(state.range(3));
  SetUpRig(&rig, static_cast<int>(state.range(0)), state.range(2) != 0, scale * kWidth,
           scale * kHeight, nullptr, 0, scale);
  const int part = static_cast<int>(state.range(1));
  using Clock = std::chrono::steady_clock;
  Clock::time_point marks[5];
  for (auto _ : state) {
    marks[0] = Clock::now();
    DrawBackground(rig.saver, &rig.fields[0], &rig.damages[0]);
    marks[1] = Clock::now();
    ComposeFlakes(rig.saver, &rig.fields[0], &rig.damages[0]);
    marks[2] = Clock::now();
    PresentFields(rig.saver, rig.fields, rig.fieldCount, rig.client, rig.damages);
    marks[3] = Clock::now();
    MoveFlakes(&rig.fields[0]);
    marks[4] = Clock::now();
    benchmark::ClobberMemory();
    state.SetIterationTime(std::chrono::duration<double>(marks[part + 1] - marks[part]).count());
  }
  TearDownRig(&rig);
}
BENCHMARK(BM_FramePart)
    ->ArgsProduct({{16, 24, 32}, {0, 1, 2, 3}, {0, 1}, {1, 2}})
    ->ArgNames({"bpp", "part", "inwindow", "scale"})
    ->UseManualTime()
    // A fixed number of whole frames: timed by its part alone, the motion's 0.4 us would take
    // hundreds of thousands of frames to fill the benchmark's minimum time.
    ->Iterations(1000)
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
