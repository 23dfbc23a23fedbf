// The five persisted settings and the run mode, and the settings file they live in.
#pragma once

#include <cstdint>

struct SaverSettings {
  int32_t chrNum;     // flakes in full screen, 20..200
  int32_t ptnNum;     // background: 1 desktop picture, 2 black
  int32_t dirNum;     // drift: 1 left, 2 down, 3 right
  int32_t sinNum;     // sway: 1 jerky, 2 smooth
  int32_t fdoNum;     // fade near the bottom: 1 on, 2 off
  int32_t isPreview;  // 1 inside the host's preview window; never stored
};

// The process's settings record.
extern SaverSettings saverSettings;

// Relative on purpose: the file lies in the current directory, not beside the executable.
extern const char kSettingsFileName[];
extern const char kSettingsSection[];

// Fills the five persisted fields from the settings file; a missing or out-of-range value takes
// its default (never the nearer bound). Never fails.
void LoadSettings();
// Called at the end of LoadSettings when set: a host's choices for this run, never saved.
extern void (*settingsOverride)();
// Writes all five keys in their order. Returns the number of keys that could not be written
// (0 when the file was saved).
int SaveSettings();
