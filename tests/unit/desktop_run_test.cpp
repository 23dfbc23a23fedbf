// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop/desktop_host.h"
#include "platform/headless/soft_saver_run.h"
#include "platform/soft/soft_platform.h"
#include "shell/saver_lifecycle.h"
#include "temp_dir.h"

namespace {

class DesktopSession : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    SoftResetPlatform();
  }
  void TearDown() override {
    SoftResetPlatform();
    InTempDir::TearDown();
  }
  // PrepareDesktopRun for `args` (after the program's name); its status.
  int Prepare(std::vector<const char*> args) {
    args.insert(args.begin(), "hopfall");
    DesktopOptions options;
    std::string error;
    EXPECT_EQ(
        ParseDesktopOptions(static_cast<int>(args.size()), args.data(), nullptr, &options, &error),
        0)
        << error;
    desktop = DesktopRun{};
    return PrepareDesktopRun(options, &desktop);
  }
  DesktopRun desktop;
};

// The background is resolved from the file and the options once: over black no picture helper
// runs, and a picture file stands in for one.
TEST_F(DesktopSession, RunsAPictureHelperOnlyOverTheDesktopWithNoFile) {
  const struct {
    const char* file;  // Hopfall.ini; null: none
    std::vector<const char*> args;
    int status;
    int32_t ptnNum;
    bool helper;
  } cases[] = {
      {nullptr, {}, kExitDone, kBackgroundDesktop, true},
      {"[HOPFALL2]\r\nPTNNUM=1\r\n", {}, kExitDone, kBackgroundDesktop, true},
      {"[HOPFALL2]\r\nPTNNUM=2\r\n", {}, kExitDone, kBackgroundBlack, false},
      {"[HOPFALL2]\r\nPTNNUM=2\r\n", {"--desktop"}, kExitDone, kBackgroundDesktop, true},
      {"[HOPFALL2]\r\nPTNNUM=1\r\n", {"--black"}, kExitDone, kBackgroundBlack, false},
      // A picture file that cannot be read is refused, unless black is the last word.
      {"[HOPFALL2]\r\nPTNNUM=2\r\n", {"--desktop", "missing.png"}, kExitUsage, 0, false},
      {nullptr, {"--desktop", "missing.png", "--black"}, kExitDone, kBackgroundBlack, false},
  };
  for (const auto& c : cases) {
    std::remove("Hopfall.ini");
    if (c.file != nullptr) WriteFile("Hopfall.ini", c.file);
    const std::string label = std::string(c.file != nullptr ? c.file : "(no file)") + " " +
                              (c.args.empty() ? "" : c.args[0]);
    ASSERT_EQ(Prepare(c.args), c.status) << label;
    if (c.status != kExitDone) continue;
    EXPECT_EQ(desktop.settings.ptnNum, c.ptnNum) << label;
    EXPECT_EQ(desktop.wantsPicture, c.ptnNum != kBackgroundBlack) << label;
    EXPECT_EQ(WantsPictureHelper(desktop), c.helper) << label;
  }
}

// A run of the session takes the settings read at its start and the host's run mode and scales
// as values: a file changed since (as before a relayout) and a command line saying preview change
// nothing, and the monitors' scales are the host's unless SCALE fixes one.
TEST_F(DesktopSession, LaunchesEachRunWithTheSessionsValues) {
  for (const char* scaleLine : {"", "SCALE=2\r\n"}) {
    WriteFile("Hopfall.ini",
              std::string("[HOPFALL2]\r\nCHRNUM=150\r\nDIRNUM=1\r\nPTNNUM=2\r\n") + scaleLine);
    ASSERT_EQ(Prepare({"--count", "30"}), kExitDone);
    WriteFile("Hopfall.ini", "[HOPFALL2]\r\nCHRNUM=60\r\nDIRNUM=3\r\nSCALE=4\r\n");
    const PlatformRect monitors[] = {{0, 0, 160, 120}, {160, 0, 320, 120}};
    const int32_t scales[] = {3, 1};
    OpenDesktopDisplay(&desktop, 320, 120, 32, monitors, 2, scales, 2);
    SoftSaverRun& run = desktop.run;
    run.commandLine = "hopfall /p 42";
    run.runMode = kRunFullScreen;
    run.settings = &desktop.settings;
    run.monitorScales = desktop.monitorScales;
    run.monitorScaleCount = desktop.monitorScaleCount;
    ASSERT_EQ(OpenSoftSaverWindow(&run), 0);
    CreateSoftSaver(run);
    const SaverRun* saver = SaverRunOf(run.window);
    ASSERT_NE(saver, nullptr);
    const std::string label = scaleLine[0] == '\0' ? "SCALE from the display" : "SCALE=2";
    EXPECT_EQ(saver->saverSettings.chrNum, 30) << label;
    EXPECT_EQ(saver->saverSettings.dirNum, kDriftLeft) << label << ": the file as it was";
    EXPECT_EQ(saver->saverSettings.ptnNum, kBackgroundBlack) << label;
    EXPECT_EQ(saver->saverSettings.isPreview, kRunFullScreen) << label;
    EXPECT_EQ(saver->monitorLayout.scales[0], scaleLine[0] == '\0' ? 3 : 2) << label;
    FinishSoftSaverRun(run);
    SoftResetPlatform();
  }
}

// The settle rule: a change must stay quiet for kSettleMs, counted from the last one noted, and
// only changes while the saver runs count.
TEST(DesktopSettle, WaitsForAQuietSpellAfterTheLastChange) {
  DesktopRun desktop{};
  NoteDisplayChange(&desktop);
  EXPECT_FALSE(desktop.changePending) << "noted before the saver runs";
  desktop.running = true;
  NoteDisplayChange(&desktop);
  ASSERT_TRUE(desktop.changePending);
  const auto at = desktop.changedAt;
  EXPECT_EQ(SettleLeftMs(desktop, at), kSettleMs);
  EXPECT_EQ(SettleLeftMs(desktop, at + std::chrono::milliseconds(kSettleMs - 1)), 1);
  EXPECT_EQ(SettleLeftMs(desktop, at + std::chrono::milliseconds(kSettleMs)), 0);
  EXPECT_EQ(SettleLeftMs(desktop, at + std::chrono::seconds(5)), 0);
}

}  // namespace
