// SPDX-License-Identifier: MIT
#include "shell/saver_lifecycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/drawing_surface.h"
#include "platform/headless/soft_saver_run.h"
#include "platform/soft/soft_platform.h"
#include "settings/saver_settings.h"
#include "temp_dir.h"

namespace {

// Runs one saver window on the software platform through creation, messages and destruction,
// inside a temporary folder that also holds the settings file some tests write. Create fills run
// and window, Saver looks the live state up from window, and Destroy finishes the run; the event
// log and object counts are then read before the next platform reset.
class Lifecycle : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    SoftResetPlatform();
  }
  void TearDown() override {
    SoftResetPlatform();
    InTempDir::TearDown();
  }
  // A full-screen window with no sprite resource, so no worker starts: the lifecycle alone. The
  // platform is not reset here, so a test may arrange a refusal before.
  void Create(int32_t width, int32_t height, int bitsPerPixel) {
    // The display takes the same size and depth as the run and is set before the window opens.
    SoftSetDisplay(width, height, bitsPerPixel);
    run = SoftSaverRun{};
    run.screenWidth = width, run.screenHeight = height, run.bitsPerPixel = bitsPerPixel;
    run.commandLine = "hopfall";
    // ASSERT_EQ returns from the function it stands in, so Create must return void, and a failure
    // here ends Create but not the test that called it.
    ASSERT_EQ(OpenSoftSaverWindow(&run), 0);
    window = run.window;
    CreateSoftSaver(run);
  }
  void Destroy() { FinishSoftSaverRun(run); }
  // The window's run, between creation and destruction.
  SaverRun& Saver() {
    SaverRun* saver = SaverRunOf(window);
    EXPECT_NE(saver, nullptr);
    static SaverRun none{};
    return saver != nullptr ? *saver : none;
  }

  // The releases of the event log, in order, without object numbers.
  static std::vector<std::string> Releases() {
    std::vector<std::string> out;
    for (const std::string& e : SoftEventLog()) {
      // An entry without '#' is kept whole, since find then gives npos.
      std::string word = e.substr(0, e.find('#'));
      if (word == "delete-bitmap" || word == "delete-dc" || word == "release-window-dc" ||
          word == "unlock" || word == "free" || word == "repaint-desktop") {
        out.push_back(word);
      }
    }
    return out;
  }
  SoftSaverRun run{};
  PlatformWindow window = nullptr;
};

TEST_F(Lifecycle, CreationAcquiresSurfacesInTheDisplayDepth) {
  for (int bits : {16, 24, 32}) {
    // Each depth starts from a fresh platform, so the live object count below belongs to this
    // depth alone.
    SoftResetPlatform();
    Create(1366, 768, bits);
    const SaverRun& saver = Saver();
    ASSERT_NE(saver.windowDc, nullptr) << bits;
    ASSERT_NE(saver.DecodeBuffer.bytes, nullptr);
    EXPECT_EQ(saver.screenWidth, 1366);
    EXPECT_EQ(saver.screenHeight, 768);
    // For a 1366x768 display the screen surface has one extra row (769), and the work surface is
    // 64 wider and 65 taller (1430x833).
    const struct {
      const DrawingSurface* surface;
      int32_t width, height;
    } expected[] = {{&saver.ScreenSurface, 1366, 769},
                    {&saver.WorkSurface, 1430, 833},
                    {&saver.SpriteSurface, 1920, 1081}};
    for (const auto& e : expected) {
      EXPECT_EQ(e.surface->width, e.width);
      EXPECT_EQ(e.surface->height, e.height);
      EXPECT_EQ(e.surface->bitsPerPixel, bits);
      EXPECT_EQ(e.surface->rowStride, SurfaceRowStride(e.width, bits));
      EXPECT_NE(e.surface->pixels, nullptr);
    }
    Destroy();
    EXPECT_EQ(SoftLiveObjects(), 0) << bits;
  }
}

TEST_F(Lifecycle, DestructionReleasesBitmapsThenContextsThenTheRest) {
  Create(320, 200, 32);
  // The destroy message goes straight to the window procedure before Destroy finishes the run. The
  // log is compared after both, so it also shows that the second step releases nothing twice.
  ScreenSaverProc(window, kMessageDestroy, 0, 0);
  EXPECT_EQ(SaverRunOf(window), nullptr) << "nothing of the run outlives its window";
  Destroy();
  const std::vector<std::string> expected = {
      "delete-bitmap", "delete-bitmap",     "delete-bitmap", "delete-dc", "delete-dc",
      "delete-dc",     "release-window-dc", "unlock",        "free",      "repaint-desktop"};
  EXPECT_EQ(Releases(), expected);
}

// Acquisitions, in order: memory, its lock, the window's device context, then a section and a
// memory device context for each of the three surfaces.
TEST_F(Lifecycle, EveryFailedAcquisitionLeavesAnIdleWindowThatReleasesCleanly) {
  for (int n = 1; n <= 9; ++n) {
    SoftResetPlatform();
    // Armed after the reset and before Create, which leaves the platform's state alone for this
    // reason.
    SoftFailAcquisition(n);
    Create(160, 120, 24);
    // A surface counts only when both its section and its device context were made. The first
    // three acquisitions make none; failing at 5 gives (5 - 4) / 2 = 0, at 6 gives 1, and at 9
    // gives 2, as the third surface lacks its context.
    const int surfacesMade = n <= 3 ? 0 : (n - 4) / 2;
    const SaverRun& saver = Saver();
    const DrawingSurface* surfaces[] = {&saver.ScreenSurface, &saver.WorkSurface,
                                        &saver.SpriteSurface};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(surfaces[i]->dc != nullptr, i < surfacesMade)
          << "fail at " << n << ", surface " << i;
    }
    // The count includes the refused attempt, so it equals n.
    EXPECT_EQ(SoftAcquisitionCount(), n) << "nothing is tried after the first failure";
    Destroy();
    EXPECT_EQ(SoftLiveObjects(), 0) << "fail at " << n;
    EXPECT_EQ(SoftDesktopRepaints(), 1) << "fail at " << n;
  }
}

// Memory, lock and window context are still acquired at this depth, so they are released, but no
// bitmap or memory context appears in the log.
TEST_F(Lifecycle, EightBitsPerPixelStaysBlackWithNoSurfaces) {
  Create(160, 120, 8);
  EXPECT_NE(Saver().windowDc, nullptr);
  EXPECT_EQ(Saver().ScreenSurface.dc, nullptr);
  EXPECT_EQ(Saver().SpriteSurface.dc, nullptr);
  Destroy();
  const std::vector<std::string> expected = {"release-window-dc", "unlock", "free",
                                             "repaint-desktop"};
  EXPECT_EQ(Releases(), expected);
  EXPECT_EQ(SoftLiveObjects(), 0);
}

TEST_F(Lifecycle, CreationLoadsTheSettingsFile) {
  WriteFile("Hopfall.ini", "[HOPFALL2]\r\nCHRNUM=150\r\nPTNNUM=2\r\n");
  Create(160, 120, 32);
  EXPECT_EQ(Saver().saverSettings.chrNum, 150);
  EXPECT_EQ(Saver().saverSettings.ptnNum, 2);
  Destroy();
}

// A host's choices come with the creation message and stand over the file for this run only.
TEST_F(Lifecycle, CreationPutsTheHostsChoicesOverTheFile) {
  WriteFile("Hopfall.ini", "[HOPFALL2]\r\nCHRNUM=150\r\nPTNNUM=2\r\nDIRNUM=1\r\n");
  // Zero means no choice: the second value is 0 and the file's PTNNUM=2 stays, while 30 replaces
  // CHRNUM=150.
  const SettingOverrides overrides{30, 0, 3, 0, 0, 2, 3};
  // The steps of Create are repeated here because the overrides must be set after run is cleared
  // and before the saver is created.
  SoftSetDisplay(160, 120, 32);
  run = SoftSaverRun{};
  run.screenWidth = 160, run.screenHeight = 120, run.bitsPerPixel = 32;
  run.commandLine = "hopfall";
  run.settingOverrides = &overrides;
  ASSERT_EQ(OpenSoftSaverWindow(&run), 0);
  window = run.window;
  CreateSoftSaver(run);
  const SaverSettings& s = Saver().saverSettings;
  EXPECT_EQ(s.chrNum, 30);
  EXPECT_EQ(s.ptnNum, 2) << "the file's, where the host chose nothing";
  EXPECT_EQ(s.dirNum, 3);
  EXPECT_EQ(s.monNum, 2);
  EXPECT_EQ(s.scale, 3);
  Destroy();
  // The next run without choices reads the file alone.
  Create(160, 120, 32);
  EXPECT_EQ(Saver().saverSettings.chrNum, 150);
  EXPECT_EQ(Saver().saverSettings.dirNum, 1);
  Destroy();
}

TEST_F(Lifecycle, PaintCopiesTheRequestedRectangleFromTheDesktopPicture) {
  Create(64, 48, 32);
  DrawingSurface& ScreenSurface = Saver().ScreenSurface;
  // Marks the first byte of each four-byte pixel with x + y, at most 63 + 47 = 110, so it fits a
  // byte. Inside the painted rectangle the least value is 15, so a copied pixel can't be mistaken
  // for an untouched zero.
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x)
      ScreenSurface.pixels[y * ScreenSurface.rowStride + x * 4] = static_cast<uint8_t>(x + y);
  // Right and bottom are exclusive: columns 10 to 19 and rows 5 to 8 are copied.
  SoftInvalidate(window, PlatformRect{10, 5, 20, 9});
  ScreenSaverProc(window, kMessagePaint, 0, 0);
  int32_t stride = 0;
  const uint8_t* frame = SoftWindowPixels(window, &stride);
  for (int32_t y = 0; y < 48; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      const bool inside = x >= 10 && x < 20 && y >= 5 && y < 9;
      // ASSERT stops at the first wrong pixel instead of reporting up to 3072 of them; TearDown
      // still resets the platform.
      ASSERT_EQ(frame[y * stride + x * 4], inside ? x + y : 0) << x << "," << y;
    }
  }
  Destroy();
}

struct ScanCase {
  const char* commandLine;
  // 1 when the first match is /p in either case; 0 for /s and also for no match.
  int expected;
};

TEST(ScanRunMode, FindsTheFirstSlashPOrS) {
  // With 254 characters in front, the slash is at 254 and its letter at 255, and the pair still
  // counts; one more character and it is ignored.
  const std::string longPrefix(254, 'x');
  const std::string atLimit = longPrefix + "/p";     // slash at position 254
  const std::string pastLimit = longPrefix + "x/p";  // slash at position 255
  // The first match decides: "/Saver" already reads as /s, so the later /p in that line has no
  // effect.
  const ScanCase cases[] = {
      {"Hopfall.scr /p 1234", 1},
      {"Hopfall.scr /P 1234", 1},
      {"Hopfall.scr /s", 0},
      {"Hopfall.scr /S", 0},
      {"Hopfall.scr /s /p 12", 0},
      {"C:/Programs/Hopfall.scr /s", 1},  // a folder name after a slash counts
      {"C:/Saver/Hopfall.scr /p 12", 0},
      {"Hopfall.scr /l 12", 0},
      {"Hopfall.scr -p 12", 0},
      {"Hopfall.scr p 12", 0},
      {"Hopfall.scr", 0},
      {"Hopfall.scr /", 0},
      {atLimit.c_str(), 1},
      {pastLimit.c_str(), 0},
  };
  for (const ScanCase& c : cases) {
    SoftSetCommandLine(c.commandLine);
    EXPECT_EQ(ScanRunMode(), c.expected) << c.commandLine;
  }
  // This test has no fixture to clean up after it, so the last command line is cleared by hand.
  SoftResetPlatform();
}

}  // namespace
