// SPDX-License-Identifier: MIT
// What a host hands the saver's window at its creation (PlatformCreateInfo's createParams): the
// run mode, the settings and the monitors' sprite scales as values, or the host's choices over the
// settings file. A host that has none passes nothing, and the run takes the command line's mode
// and the file's settings.
#pragma once

#include <cstdint>

#include "animation/saver_run.h"
#include "settings/saver_settings.h"

// The run mode is the command line's (ScanRunMode).
constexpr int32_t kRunModeFromCommandLine = -1;

struct SaverLaunch {
  int32_t runMode;  // kRunFullScreen, kRunPreview or kRunModeFromCommandLine
  // Resolved by the host (its file read once, its options over it): the file is not read, and
  // `overrides` are not used. Null: the file's, under `overrides`.
  const SaverSettings* settings;
  const SettingOverrides* overrides;  // null: none
  // The sprite scale of each monitor the platform lists (the display's where it lists none),
  // used where SCALE is "from the display"; null: from each monitor's DPI.
  const int32_t* monitorScales;
  int32_t monitorScaleCount;
};

// The run's mode, settings and host scales from what its creation was handed (null: nothing).
void ApplySaverLaunch(const SaverLaunch* launch, SaverRun* run);

// The sprite scale of the platform's monitor `index`, whose DPI is `dpi`: the SCALE setting where
// it fixes one, else the host's scale for it where the launch gave one, else the DPI's.
int32_t MonitorScale(const SaverRun& run, int32_t index, int32_t dpi);
