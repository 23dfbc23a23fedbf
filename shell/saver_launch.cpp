// SPDX-License-Identifier: MIT
#include "shell/saver_launch.h"

#include <algorithm>

#include "animation/sprite_scale.h"
#include "shell/saver_lifecycle.h"

// Settles a run's mode, settings and host scales at creation, before MonitorScale is asked for any
// scale. The mode is stored after the settings, because copying the host's settings overwrites
// isPreview. Host scales are held to 1..kMostScale, so 7 becomes 4.
void ApplySaverLaunch(const SaverLaunch* launch, SaverRun* run) {
  run->hostScaleCount = 0;
  const bool modeGiven = launch != nullptr && launch->runMode != kRunModeFromCommandLine;
  const int32_t mode = modeGiven ? launch->runMode : ScanRunMode();
  if (launch != nullptr && launch->settings != nullptr) {
    run->saverSettings = *launch->settings;
  } else {
    LoadSettings(&run->saverSettings, launch != nullptr ? launch->overrides : nullptr);
  }
  run->saverSettings.isPreview = mode;
  if (launch == nullptr || launch->monitorScales == nullptr) return;
  run->hostScaleCount = std::min(launch->monitorScaleCount, kMostMonitors);
  for (int32_t i = 0; i < run->hostScaleCount; ++i)
    run->hostScales[i] = std::min(std::max(launch->monitorScales[i], 1), kMostScale);
}

int32_t MonitorScale(const SaverRun& run, int32_t index, int32_t dpi) {
  if (run.saverSettings.scale == kScaleFromDisplay && index >= 0 && index < run.hostScaleCount)
    return run.hostScales[index];
  // Also reached for an index the host gave no scale: with two host scales, index 2 goes by its
  // DPI.
  return ScaleFor(run.saverSettings.scale, dpi);
}
