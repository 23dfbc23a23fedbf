// SPDX-License-Identifier: MIT
// How long a saver takes from its window's creation to its first present, on the real clock with
// the Windows default timer tick: what a person sees after the saver starts, or after changing a
// setting in a settings program that shows a live preview.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/headless/soft_saver_run.h"
#include "platform/soft/soft_platform.h"
#include "resources/sprite_sheet_data.h"
#include "settings/saver_settings.h"

namespace {

struct FirstPresent {
  std::mutex lock;
  std::condition_variable signal;
  bool seen = false;
};

void OnPresent(void* context, const SoftPresent&) {
  FirstPresent& first = *static_cast<FirstPresent*>(context);
  std::lock_guard<std::mutex> guard(first.lock);
  first.seen = true;
  first.signal.notify_all();
}

// Argument: the number of flakes.
void BM_FirstPresent(benchmark::State& state) {
  for (auto _ : state) {
    FirstPresent first;
    SoftSaverRun run{};
    run.screenWidth = 1920, run.screenHeight = 1080, run.bitsPerPixel = 32;
    run.commandLine = "Hopfall.scr /s";
    run.sprites = BuiltInSpriteSheet(&run.spritesLength);
    run.presentHook = OnPresent;
    run.presentContext = &first;
    const SettingOverrides overrides{static_cast<int32_t>(state.range(0)), 0, 0, 0, 0, 0, 1};
    run.settingOverrides = &overrides;
    OpenSoftDisplay(run);
    OpenSoftSaverWindow(&run);
    const auto start = std::chrono::steady_clock::now();
    CreateSoftSaver(run);
    {
      std::unique_lock<std::mutex> guard(first.lock);
      first.signal.wait_for(guard, std::chrono::seconds(10), [&first] { return first.seen; });
    }
    const auto took = std::chrono::steady_clock::now() - start;
    FinishSoftSaverRun(run);
    SoftResetPlatform();
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
}
BENCHMARK(BM_FirstPresent)
    ->Arg(20)
    ->Arg(100)
    ->Arg(200)
    ->ArgName("flakes")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
