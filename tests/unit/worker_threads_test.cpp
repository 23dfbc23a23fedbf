// SPDX-License-Identifier: MIT
// The saver window's two threads: the worker presents while the window thread repaints, and the
// window goes away while the worker runs. Built once more with ThreadSanitizer (`make tsan`).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "imaging/drawing_surface.h"
#include "platform/headless/soft_saver_run.h"
#include "platform/soft/soft_platform.h"
#include "shell/saver_lifecycle.h"
#include "temp_dir.h"

namespace {

std::atomic<int> presents{0};
void CountPresent(void*, const SoftPresent&) {
  presents.fetch_add(1);
}

// Bytes that are found as the sprite resource but are no bitmap: the saver runs without flakes.
const uint8_t kNotABitmap[] = {'X', 'X', 0, 0};

class WorkerThreads : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    SoftResetPlatform();
    presents = 0;
    SoftSetPresentHook(CountPresent, nullptr);
  }
  void TearDown() override {
    SoftResetPlatform();
    InTempDir::TearDown();
  }
  // Waits (boundedly) until the worker has presented `count` frames in all.
  static bool WaitForPresents(int count) {
    // Generous: a sanitizer build on a busy machine starts slowly; a pass returns at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (presents.load() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    return presents.load() >= count;
  }
};

TEST_F(WorkerThreads, RepaintsWhileTheWorkerPresentsAndStopsCleanly) {
  SoftSaverRun run{};
  run.screenWidth = 160, run.screenHeight = 120, run.bitsPerPixel = 32;
  run.commandLine = "hopfall /s";
  run.sprites = kNotABitmap, run.spritesLength = sizeof kNotABitmap;
  run.presentHook = CountPresent;  // on the real clock
  OpenSoftDisplay(run);
  WriteFile("Hopfall.ini", "[HOPFALL2]\r\nCHRNUM=20\r\n");  // few flakes: a short start
  ASSERT_EQ(StartSoftSaverRun(&run), 1);
  PlatformWindow window = run.window;
  ASSERT_TRUE(WaitForPresents(2));
  for (int i = 0; i < 50; ++i) {
    SoftInvalidate(window, PlatformRect{0, 0, 160, 120});
    ScreenSaverProc(window, kMessagePaint, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  FinishSoftSaverRun(run);
  const int atStop = presents.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(presents.load(), atStop) << "nothing is presented once the window is gone";
  EXPECT_EQ(SoftLiveObjects(), 0);
  EXPECT_EQ(SoftDestroyRequests(window), 0);
}

// Many saver windows in one process, each destroyed while its worker runs: nothing leaks, and the
// next start finds a clean slate. The count can be raised for a soak (HOPFALL_CYCLES).
TEST_F(WorkerThreads, ManyStartStopCyclesLeaveNothingBehind) {
  const char* env = std::getenv("HOPFALL_CYCLES");
  const int cycles = env != nullptr ? std::atoi(env) : 1000;
  SoftSaverRun run{};
  run.screenWidth = 64, run.screenHeight = 48, run.bitsPerPixel = 16;
  run.commandLine = "hopfall /s";
  run.sprites = kNotABitmap, run.spritesLength = sizeof kNotABitmap;
  run.presentHook = CountPresent;
  run.virtualClock = true;
  OpenSoftDisplay(run);
  WriteFile("Hopfall.ini", "[HOPFALL2]\r\nCHRNUM=20\r\n");
  for (int cycle = 0; cycle < cycles; ++cycle) {
    run.clockStart = static_cast<uint32_t>(cycle) * 7919u;
    const int before = presents.load();
    StartSoftSaverRun(&run);
    // Half the cycles stop during the start, half once frames flow.
    if (cycle % 2 == 1) {
      ASSERT_TRUE(WaitForPresents(before + 1)) << "cycle " << cycle;
    }
    ASSERT_NE(SaverRunOf(run.window), nullptr) << "cycle " << cycle;
    ScreenSaverProc(run.window, kMessageDestroy, 0, 0);
    ASSERT_EQ(SaverRunOf(run.window), nullptr) << "the run goes with its window";
    FinishSoftSaverRun(run);
    ASSERT_EQ(SoftLiveObjects(), 0) << "cycle " << cycle;
  }
}

}  // namespace
