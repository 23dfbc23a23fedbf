// SPDX-License-Identifier: MIT
#include "settings/saver_settings.h"

#include <cstdio>

#include "platform/platform.h"

// Moves the settings between SaverSettings and the settings file by way of tables that pair each
// key with its field, range and default. LoadSettings and SaveSettings each ask SettingsFileName
// for the file first. A load reads seven keys in one call, checks each value against its row and
// puts overrides on last, unchecked. A save writes the dialog's five rows as text, without a range
// check.
const char kSettingsFileName[] = ".\\Hopfall.ini";
const char kSettingsFileBaseName[] = "Hopfall.ini";
const char kSettingsSection[] = "HOPFALL2";

namespace {

struct SettingKey {
  const char* key;
  int32_t SaverSettings::*field;
  int32_t minimum;
  int32_t maximum;
  int32_t defaultValue;
};

// In the order the keys are read and written.
const SettingKey kDialogKeys[] = {
    {"CHRNUM", &SaverSettings::chrNum, kFlakeCountLeast, kFlakeCountMost, kFlakeCountDefault},
    {"PTNNUM", &SaverSettings::ptnNum, kBackgroundDesktop, kBackgroundBlack, kBackgroundDesktop},
    {"DIRNUM", &SaverSettings::dirNum, kDriftLeft, kDriftRight, kDriftDown},
    {"SINNUM", &SaverSettings::sinNum, kSwayJerky, kSwaySmooth, kSwayJerky},
    {"FDONUM", &SaverSettings::fdoNum, kFadeOn, kFadeOff, kFadeOn},
};

// Read after the others, in this order; no control of the dialog sets them, so saving never
// writes them.
const SettingKey kMonitorKey = {"MONNUM", &SaverSettings::monNum, kMonitorsPrimary, kMonitorsAll,
                                kMonitorsPrimary};
const SettingKey kScaleKey = {"SCALE", &SaverSettings::scale, kScaleFromDisplay, kMostScale,
                              kScaleFromDisplay};

constexpr int32_t kDialogKeyCount = sizeof kDialogKeys / sizeof kDialogKeys[0];
// The 2 stands for kMonitorKey and kScaleKey; another load-only key needs a higher count here and
// its own branch in LoadedKey.
constexpr int32_t kLoadedKeyCount = kDialogKeyCount + 2;
static_assert(kLoadedKeyCount <= kProfileKeysMost, "the settings are read in one call");

// Indices 0 to 4 give the dialog rows, 5 the monitor row and 6 the scale row; `i` must not be
// negative.
const SettingKey& LoadedKey(int32_t i) {
  return i < kDialogKeyCount ? kDialogKeys[i] : i == kDialogKeyCount ? kMonitorKey : kScaleKey;
}

}  // namespace

// The result may point into `path`, so `path` must outlive it.
const char* SettingsFileName(SettingsPath* path) {
  if (PlatformSettingsFileAt(kSettingsFileName)) return kSettingsFileName;
  if (PlatformUserDataFile(kSettingsFileBaseName, path->text, sizeof path->text, 0) != 0)
    return kSettingsFileName;
  return path->text;
}

void LoadSettings(SaverSettings* settings, const SettingOverrides* overrides) {
  SettingsPath path;
  const char* fileName = SettingsFileName(&path);
  const char* keys[kLoadedKeyCount];
  int32_t defaults[kLoadedKeyCount];
  int32_t values[kLoadedKeyCount];
  for (int32_t i = 0; i < kLoadedKeyCount; ++i) {
    keys[i] = LoadedKey(i).key;
    defaults[i] = LoadedKey(i).defaultValue;
  }
  PlatformProfileInts(kSettingsSection, keys, defaults, values, kLoadedKeyCount, fileName);
  for (int32_t i = 0; i < kLoadedKeyCount; ++i) {
    const SettingKey& k = LoadedKey(i);
    // Both bounds are allowed values: a CHRNUM of 200 is kept, while 201 becomes 100.
    settings->*k.field =
        (values[i] < k.minimum || values[i] > k.maximum) ? k.defaultValue : values[i];
  }
  if (overrides != nullptr) ApplySettingOverrides(*overrides, settings);
}

// Zero can mean "not given" because the first six settings have no legal 0. For scale 0 is legal,
// so a file's SCALE of 3 cannot be overridden back to kScaleFromDisplay.
void ApplySettingOverrides(const SettingOverrides& overrides, SaverSettings* settings) {
  if (overrides.chrNum != 0) settings->chrNum = overrides.chrNum;
  if (overrides.ptnNum != 0) settings->ptnNum = overrides.ptnNum;
  if (overrides.dirNum != 0) settings->dirNum = overrides.dirNum;
  if (overrides.sinNum != 0) settings->sinNum = overrides.sinNum;
  if (overrides.fdoNum != 0) settings->fdoNum = overrides.fdoNum;
  if (overrides.monNum != 0) settings->monNum = overrides.monNum;
  if (overrides.scale != 0) settings->scale = overrides.scale;
}

int SaveSettings(const SaverSettings& settings) {
  SettingsPath path;
  const char* fileName = SettingsFileName(&path);
  // The user's own folder is made on the first save there, never by reading.
  if (fileName == path.text) {
    PlatformUserDataFile(kSettingsFileBaseName, path.text, sizeof path.text, 1);
  }
  const char* keys[kDialogKeyCount];
  // Sixteen bytes hold any int32_t: -2147483648 takes 11 and the terminator one.
  char texts[kDialogKeyCount][16];
  const char* values[kDialogKeyCount];
  for (int32_t i = 0; i < kDialogKeyCount; ++i) {
    keys[i] = kDialogKeys[i].key;
    std::snprintf(texts[i], sizeof texts[i], "%ld",
                  static_cast<long>(settings.*kDialogKeys[i].field));
    values[i] = texts[i];
  }
  const int written =
      PlatformProfileWriteStrings(kSettingsSection, keys, values, kDialogKeyCount, fileName);
  // Tested first, since the next line takes any other nonzero result as saved.
  if (written == kProfileTooLarge) return kSaveTooLarge;
  return written != 0 ? 0 : kDialogKeyCount;
}
