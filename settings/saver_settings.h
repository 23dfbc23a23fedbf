// SPDX-License-Identifier: MIT
// The five persisted settings, the monitor choice and the run mode, and the settings file they
// live in.
#pragma once

#include <cstdint>

struct SaverSettings {
  int32_t chrNum;     // flakes in full screen, kFlakeCountLeast..kFlakeCountMost
  int32_t ptnNum;     // background: kBackgroundDesktop or kBackgroundBlack
  int32_t dirNum;     // drift: kDriftLeft, kDriftDown or kDriftRight
  int32_t sinNum;     // sway: kSwayJerky or kSwaySmooth
  int32_t fdoNum;     // fade near the bottom: kFadeOn or kFadeOff
  int32_t isPreview;  // kRunPreview in the host's preview window, else kRunFullScreen; not stored
  int32_t monNum;     // full screen on kMonitorsPrimary or kMonitorsAll; read, never written
  int32_t scale;      // the sprites' size: kScaleFromDisplay or 1..kMostScale; read, never written
};

// The values as the settings file stores them.
constexpr int32_t kFlakeCountLeast = 20;
constexpr int32_t kFlakeCountMost = 200;
constexpr int32_t kFlakeCountDefault = 100;
constexpr int32_t kBackgroundDesktop = 1;  // the desktop picture taken at start
constexpr int32_t kBackgroundBlack = 2;
constexpr int32_t kDriftLeft = 1;
constexpr int32_t kDriftDown = 2;
constexpr int32_t kDriftRight = 3;
constexpr int32_t kSwayJerky = 1;   // a random step sideways every frame
constexpr int32_t kSwaySmooth = 2;  // a fixed pattern per kind
constexpr int32_t kFadeOn = 1;
constexpr int32_t kFadeOff = 2;
// Which monitors show the flakes in full screen. The dialog has no control for it: the file is
// edited by hand, and saving from the dialog leaves the key as it stands.
constexpr int32_t kMonitorsPrimary = 1;  // the primary only; the others stay black
constexpr int32_t kMonitorsAll = 2;      // each monitor its own picture and flakes
// How many screen pixels a sprite pixel takes on each side. The dialog has no control for it, as
// for MONNUM. From the display: the primary monitor's DPI / 96, rounded, halves up.
constexpr int32_t kScaleFromDisplay = 0;
constexpr int32_t kMostScale = 4;
// The run mode, which is never stored.
constexpr int32_t kRunFullScreen = 0;
constexpr int32_t kRunPreview = 1;

// A host's choices for one run, put over what the file says and never saved. Each field is 0
// where the file's value stands.
struct SettingOverrides {
  int32_t chrNum;
  int32_t ptnNum;
  int32_t dirNum;
  int32_t sinNum;
  int32_t fdoNum;
  int32_t monNum;
  int32_t scale;  // 1..kMostScale; 0 leaves the file's value (from the display included)
};

// Relative on purpose: the file lies in the current directory, not beside the executable.
extern const char kSettingsFileName[];
// Room for the path of the settings file in the user's own data folder.
struct SettingsPath {
  char text[1024];
};
// The settings file this process reads and writes now: kSettingsFileName where a settings file is
// there (PlatformSettingsFileAt; files kept there go on working); otherwise Hopfall.ini in the
// user's own folder
// (%APPDATA%\Hopfall on Windows, $XDG_CONFIG_HOME/hopfall or ~/.config/hopfall elsewhere; written
// into `path`, which the result then points to), whatever the current directory is: Windows
// starts savers from the system folder and Configure from wherever the .scr lies, xscreensaver
// from the home folder, and they must all meet in one file. kSettingsFileName again when the
// system has no such folder. Chosen afresh by every load and save; nothing is written to find
// out.
const char* SettingsFileName(SettingsPath* path);
extern const char kSettingsSection[];

// Fills the five persisted fields and the monitor choice of `settings` from the settings file, read
// once; a missing or out-of-range value takes its default (never the nearer bound), then
// `overrides` (may be null) are put over them. Never fails; the run mode is left as it is. A host
// that has resolved the settings itself hands them to the run as values (SaverLaunch), so the file
// is read once per session, not per run.
void LoadSettings(SaverSettings* settings, const SettingOverrides* overrides = nullptr);
// Puts the nonzero fields of `overrides` over `settings`.
void ApplySettingOverrides(const SettingOverrides& overrides, SaverSettings* settings);
// Writes the five keys the dialog sets, in their order (never MONNUM), as one change. 0 when the
// file was saved; kSaveTooLarge when it is, or would become, larger than the settings file limit;
// otherwise the number of keys, none of them written. Unless saved, the file is as it was.
constexpr int kSaveTooLarge = -1;
int SaveSettings(const SaverSettings& settings);
