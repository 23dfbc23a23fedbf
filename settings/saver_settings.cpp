#include "settings/saver_settings.h"

#include <cstdio>

#include "platform/platform.h"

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

void LoadKey(const SettingKey& k, const char* fileName, SaverSettings* settings) {
  int32_t value = PlatformProfileInt(kSettingsSection, k.key, k.defaultValue, fileName);
  settings->*k.field = (value < k.minimum || value > k.maximum) ? k.defaultValue : value;
}

}  // namespace

const char* SettingsFileName(SettingsPath* path) {
  if (PlatformPathExists(kSettingsFileName)) return kSettingsFileName;
  if (PlatformUserDataFile(kSettingsFileBaseName, path->text, sizeof path->text, 0) != 0)
    return kSettingsFileName;
  return path->text;
}

void LoadSettings(SaverSettings* settings, const SettingOverrides* overrides) {
  SettingsPath path;
  const char* fileName = SettingsFileName(&path);
  for (const SettingKey& k : kDialogKeys) LoadKey(k, fileName, settings);
  LoadKey(kMonitorKey, fileName, settings);
  LoadKey(kScaleKey, fileName, settings);
  if (overrides != nullptr) ApplySettingOverrides(*overrides, settings);
}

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
  int failures = 0;
  for (const SettingKey& k : kDialogKeys) {
    char text[16];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(settings.*k.field));
    if (PlatformProfileWriteString(kSettingsSection, k.key, text, fileName) == 0) {
      ++failures;
    }
  }
  return failures;
}
