// SPDX-License-Identifier: MIT
// Animation start and stop on the in-memory platform, with the virtual clock: what runs, what is
// presented and what is left when the sheet is missing, the worker cannot start, or the window
// goes during the start; the preview's values; the black background; the drawing order.
#include "shell/animation_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "animation/flake_model.h"
#include "animation/frame_loop.h"
#include "animation/sprite_sheet.h"
#include "imaging/drawing_surface.h"
#include "platform/headless/soft_saver_run.h"
#include "platform/soft/soft_platform.h"
#include "resources/sprite_sheet_data.h"
#include "shell/saver_lifecycle.h"
#include "temp_dir.h"

namespace {

// What the hooks saw, on the worker thread; the test thread waits on `signal`.
struct Watch {
  std::mutex lock;
  std::condition_variable signal;
  PlatformWindow window;
  int presents;
  uint32_t presentTimes[80];
  int sleeps;
  int holdAtSleep;  // the worker waits in this sleep until the window thread asks it to stop
  bool held;
  int captureAtPresent;
  bool captured;
  std::vector<uint8_t> frame;  // the window right after that present
  std::vector<uint8_t> work;   // the work surface's visible part at that moment, laid out alike
  int32_t bytesPerPixel;
  int32_t rowBytes;
  FlakeField fieldAtCapture;
  void (*editAtSleep)(SaverRun* saver, int sleep);  // changes the model from the worker itself
};
Watch watch;

void OnPresent(void*, const SoftPresent& present) {
  if (present.window != watch.window) return;
  std::lock_guard<std::mutex> guard(watch.lock);
  const int n = ++watch.presents;
  if (n <= 80) watch.presentTimes[n - 1] = PlatformTimerMs();
  if (n == watch.captureAtPresent) {
    const SaverRun* saver = SaverRunOf(present.window);
    const DrawingSurface& WorkSurface = saver->WorkSurface;
    const int32_t stride = present.rowStride;
    std::memcpy(watch.frame.data(), present.pixels, watch.frame.size());
    const int32_t rows = static_cast<int32_t>(watch.frame.size() / stride);
    for (int32_t y = 0; y < rows; ++y) {
      std::memcpy(&watch.work[static_cast<size_t>(y) * stride],
                  WorkSurface.pixels + (y + kWorkMargin) * WorkSurface.rowStride +
                      kWorkMargin * WorkSurface.bytesPerPixel,
                  static_cast<size_t>(watch.rowBytes));
    }
    watch.fieldAtCapture = saver->flakeFields[0];
    watch.captured = true;
  }
  watch.signal.notify_all();
}

void OnSleep(void*) {
  std::unique_lock<std::mutex> guard(watch.lock);
  const int n = ++watch.sleeps;
  SaverRun* saver = SaverRunOf(watch.window);
  if (watch.editAtSleep != nullptr) watch.editAtSleep(saver, n);
  if (n != watch.holdAtSleep) return;
  watch.held = true;
  watch.signal.notify_all();
  guard.unlock();
  while (!saver->stopRequested.load()) std::this_thread::yield();
}

class AnimationControl : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    Reset();
  }
  // A fresh watch and a full-screen run with the built-in sheet, in the same folder (and so with
  // the same Hopfall.ini); Display starts the platform afresh.
  void Reset() {
    run = SoftSaverRun{};
    run.commandLine = "Hopfall.scr /s";
    run.sprites = BuiltInSpriteSheet(&run.spritesLength);
    run.virtualClock = true;
    run.clockStart = 1000;
    run.presentHook = OnPresent;
    watch.presents = 0;
    watch.sleeps = 0;
    watch.holdAtSleep = 0;
    watch.held = false;
    watch.captureAtPresent = 0;
    watch.captured = false;
    watch.editAtSleep = nullptr;
  }
  void TearDown() override {
    SoftResetPlatform();
    InTempDir::TearDown();
  }
  // A display of this size and depth whose screen shows one colour everywhere.
  void Display(int32_t width, int32_t height, int bits, uint8_t fill) {
    run.screenWidth = width;
    run.screenHeight = height;
    run.bitsPerPixel = bits;
    OpenSoftDisplay(run);
    SoftSetSleepHook(OnSleep, nullptr);
    watch.bytesPerPixel = bits / 8;
    int32_t stride = 0;
    uint8_t* screen = SoftScreenPixels(&stride);
    std::memset(screen, fill, static_cast<size_t>(stride) * height);
    if (bits == 32) {
      for (int32_t i = 3; i < stride * height; i += 4) screen[i] = 0;
    }
  }
  // The saver's window: full screen, or a preview of this size centred on the screen.
  PlatformWindow Open(int32_t previewWidth = 0, int32_t previewHeight = 0) {
    run.previewWidth = previewWidth;
    run.previewHeight = previewHeight;
    EXPECT_EQ(OpenSoftSaverWindow(&run), 0);
    window = run.window;
    int32_t stride = 0;
    SoftWindowPixels(window, &stride);
    const int32_t height = previewHeight != 0 ? previewHeight : run.screenHeight;
    const int32_t width = previewWidth != 0 ? previewWidth : run.screenWidth;
    watch.window = window;
    watch.frame.assign(static_cast<size_t>(stride) * height, 0);
    watch.work.assign(watch.frame.size(), 0);
    watch.rowBytes = width * watch.bytesPerPixel;
    return window;
  }
  void Create() { CreateSoftSaver(run); }
  void Destroy() { FinishSoftSaverRun(run); }
  // A generous bound on a wait that a working saver ends at once; not a timing check.
  template <typename Done>
  static bool WaitFor(Done done) {
    std::unique_lock<std::mutex> guard(watch.lock);
    return watch.signal.wait_for(guard, std::chrono::seconds(20), done);
  }
  static bool Logged(const char* word) {
    for (const std::string& e : SoftEventLog())
      if (e.compare(0, std::strlen(word), word) == 0) return true;
    return false;
  }
  // Runs a full-screen saver until present `n` and returns that frame.
  std::vector<uint8_t> FrameAt(int32_t width, int32_t height, int bits, uint8_t desktop,
                               uint32_t seed, int n) {
    Reset();
    run.clockStart = seed;
    Display(width, height, bits, desktop);
    Open();
    watch.captureAtPresent = n;
    Create();
    EXPECT_TRUE(WaitFor([] { return watch.captured; }));
    Destroy();
    return watch.frame;
  }
  SoftSaverRun run{};
  PlatformWindow window = nullptr;
};

TEST_F(AnimationControl, WithoutTheSpriteResourceNoWorkerRunsAndTheWindowShowsBlack) {
  run.sprites = nullptr;
  Display(96, 64, 24, 0x5A);
  Open();
  Create();
  EXPECT_FALSE(Logged("thread"));
  SoftInvalidate(window, PlatformRect{0, 0, 96, 64});
  ScreenSaverProc(window, kMessagePaint, 0, 0);
  int32_t stride = 0;
  const uint8_t* pixels = SoftWindowPixels(window, &stride);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + stride * 64),
            std::vector<uint8_t>(static_cast<size_t>(stride) * 64, 0))
      << "the paint shows the never-filled desktop picture";
  Destroy();
  EXPECT_EQ(SoftLiveObjects(), 0);
  EXPECT_EQ(watch.sleeps, 0);
}

TEST_F(AnimationControl, AWorkerThatCannotStartDestroysTheWindowAndLeaksNothing) {
  // The thread is the last thing a creation acquires: count a good run's acquisitions first.
  Display(96, 64, 32, 0x40);
  Open();
  Create();
  const int acquisitions = SoftAcquisitionCount();
  Destroy();
  ASSERT_TRUE(Logged("thread"));

  Reset();
  Display(96, 64, 32, 0x40);
  Open();
  SoftFailAcquisition(acquisitions);
  Create();
  EXPECT_TRUE(Logged("refused-thread"));
  EXPECT_EQ(SoftDestroyRequests(window), 1);
  Destroy();  // what the host's DestroyWindow sends
  EXPECT_EQ(SoftLiveObjects(), 0);
  EXPECT_EQ(watch.presents, 0);
  EXPECT_EQ(watch.sleeps, 0);
}

TEST_F(AnimationControl, AStopWhileStartingOrWaitingPresentsNothingMore) {
  // Placing the flakes sleeps not at all; then in full screen one sleep per frame before its
  // present (sleep 1 before the first).
  const struct {
    int stopAtSleep;
    int presents;
  } cases[] = {{1, 0}, {2, 1}, {5, 4}};
  for (const auto& c : cases) {
    Reset();
    WriteFile("Hopfall.ini", "[HOPFALL2]\r\nCHRNUM=20\r\n");
    Display(96, 64, 16, 0x33);
    Open();
    watch.holdAtSleep = c.stopAtSleep;
    Create();
    ASSERT_TRUE(WaitFor([] { return watch.held; })) << c.stopAtSleep;
    Destroy();
    EXPECT_EQ(watch.presents, c.presents) << "stopped in sleep " << c.stopAtSleep;
    EXPECT_EQ(watch.sleeps, c.stopAtSleep) << "the worker ends in the sleep it was stopped in";
    EXPECT_EQ(SoftLiveObjects(), 0);
  }
}

// The preview waits 100 ms after each present; full screen presents at the 64 Hz of the Windows
// default timer however long Sleep(1) lasts: one sleep per frame on that timer, and under Wine's
// 1 ms sleeps still 64 frames in every second counted from the first present.
TEST_F(AnimationControl, PreviewRunsTwentyFlakesOverItsClientAreaAtTenFramesASecond) {
  const struct {
    bool preview;
    uint32_t sleepMicros;
    int32_t flakes, fieldWidth, fieldHeight;
    uint32_t minGap, maxGap;  // ms of the virtual clock between presents
  } cases[] = {
      {true, 15625, 20, 120 + 64, 90 + 64, 100, 116},  // 7 sleeps of 15.625 ms
      {true, 1000, 20, 120 + 64, 90 + 64, 100, 100},
      {false, 15625, 200, 320, 241, 15, 16},  // 1 sleep
      {false, 1000, 200, 320, 241, 15, 16},   // 15 or 16 sleeps of 1 ms
  };
  const int kPresents = 65;
  for (const auto& c : cases) {
    Reset();
    WriteFile("Hopfall.ini", "[HOPFALL2]\r\nCHRNUM=200\r\n");
    Display(320, 240, 32, 0x66);
    SoftSetSleepStep(c.sleepMicros);
    if (c.preview) {
      run.commandLine = "Hopfall.scr /p 4242";
      Open(120, 90);
    } else {
      Open();
    }
    watch.captureAtPresent = kPresents;
    Create();
    ASSERT_TRUE(WaitFor([] { return watch.captured; }));
    Destroy();
    EXPECT_EQ(watch.fieldAtCapture.flakeCount, c.flakes);
    EXPECT_EQ(watch.fieldAtCapture.fieldWidth, c.fieldWidth);
    EXPECT_EQ(watch.fieldAtCapture.fieldHeight, c.fieldHeight);
    for (int i = 1; i < kPresents; ++i) {
      const uint32_t gap = watch.presentTimes[i] - watch.presentTimes[i - 1];
      EXPECT_GE(gap, c.minGap) << c.preview << " " << c.sleepMicros << " present " << i;
      EXPECT_LE(gap, c.maxGap) << c.preview << " " << c.sleepMicros << " present " << i;
    }
    if (!c.preview) {
      EXPECT_EQ(watch.presentTimes[64] - watch.presentTimes[0], 1000u)
          << c.sleepMicros << ": 64 frames a second, without drift";
    }
    EXPECT_EQ(watch.frame, watch.work)
        << "the present shows the work surface from (32, 32) on, for the client's size";
  }
}

TEST_F(AnimationControl, BlackBackgroundIsTheDesktopPictureReplacedByBlack) {
  for (int bits : {16, 24, 32}) {
    WriteFile("Hopfall.ini", "[HOPFALL2]\r\nPTNNUM=2\r\nFDONUM=2\r\n");
    const std::vector<uint8_t> black = FrameAt(128, 96, bits, 0x9C, 31337, 25);
    WriteFile("Hopfall.ini", "[HOPFALL2]\r\nPTNNUM=1\r\nFDONUM=2\r\n");
    const std::vector<uint8_t> overBlackDesktop = FrameAt(128, 96, bits, 0x00, 31337, 25);
    const std::vector<uint8_t> overDesktop = FrameAt(128, 96, bits, 0x9C, 31337, 25);
    EXPECT_EQ(black, overBlackDesktop) << bits << " bits: the desktop must not show at all";
    EXPECT_NE(black, overDesktop) << bits;
    EXPECT_NE(black, std::vector<uint8_t>(black.size(), 0)) << bits << " bits: flakes are drawn";
  }
}

// Two flakes of the model placed by hand, the rest taken away, while the first frame waits to be
// presented: the second frame draws them, one step further on.
int16_t lowerKind, upperKind;
void PlaceTwoOverlappingFlakes(SaverRun* saver, int sleep) {
  if (sleep != 1) return;
  FlakeField& field = saver->flakeFields[0];
  field.flakeCount = 2;
  field.flakes[0] = Flake{60, 50, lowerKind, 0, 0};
  field.flakes[1] = Flake{66, 56, upperKind, 0, 0};
}

TEST_F(AnimationControl, TheHigherIndexFlakeIsDrawnOnTop) {
  const struct {
    int16_t lower, upper;
  } cases[] = {{LargeRabbit, Carrot}, {Carrot, LargeRabbit}, {RabbitFace, Flower}};
  for (const auto& c : cases) {
    Reset();
    WriteFile("Hopfall.ini", "[HOPFALL2]\r\nCHRNUM=20\r\nPTNNUM=2\r\nFDONUM=2\r\n");
    Display(160, 120, 32, 0x00);
    Open();
    lowerKind = c.lower, upperKind = c.upper;
    watch.editAtSleep = PlaceTwoOverlappingFlakes;
    watch.captureAtPresent = 2;
    Create();
    ASSERT_TRUE(WaitFor([] { return watch.captured; }));
    int32_t stride = 0;
    SoftWindowPixels(window, &stride);
    // Where they were drawn: the model as the second frame drew it.
    const Flake& lower = watch.fieldAtCapture.flakes[0];
    const Flake& upper = watch.fieldAtCapture.flakes[1];
    ASSERT_EQ(watch.fieldAtCapture.flakeCount, 2);
    // Where both masks are whole, the frame shows the upper flake's colour, never the lower's.
    int checked = 0;
    const DrawingSurface& SpriteSurface = SaverRunOf(window)->SpriteSurface;
    const uint8_t* sheet = SpriteSurface.pixels;
    const int32_t sheetStride = SpriteSurface.rowStride;
    for (int32_t y = std::max(lower.y, upper.y); y < std::min(lower.y, upper.y) + kCellSize; ++y) {
      for (int32_t x = std::max(lower.x, upper.x); x < std::min(lower.x, upper.x) + kCellSize;
           ++x) {
        const int32_t ux = x - upper.x, uy = y - upper.y, lx = x - lower.x, ly = y - lower.y;
        const uint8_t* upperMask =
            sheet + (MaskCellY(0) + uy) * sheetStride + (MaskCellX(c.upper) + ux) * 4;
        const uint8_t* lowerMask =
            sheet + (MaskCellY(0) + ly) * sheetStride + (MaskCellX(c.lower) + lx) * 4;
        if (upperMask[0] != 255 || lowerMask[0] != 255) continue;
        const uint8_t* colour = sheet + uy * sheetStride + (ColourCellX(c.upper) + ux) * 4;
        const uint8_t* shown = &watch.frame[(y - kWorkMargin) * stride + (x - kWorkMargin) * 4];
        EXPECT_EQ(0, std::memcmp(shown, colour, 3)) << "at " << x << "," << y;
        ++checked;
      }
    }
    Destroy();
    EXPECT_GT(checked, 10) << "the two cells overlap where both are solid";
  }
}

}  // namespace
