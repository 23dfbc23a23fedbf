#include "settings/saver_settings.h"

#include <cstdio>

#include "platform/platform.h"

SaverSettings saverSettings = {
    kFlakeCountDefault, kBackgroundDesktop, kDriftDown, kSwayJerky, kFadeOn,
    kRunFullScreen,     kMonitorsPrimary};

const char kSettingsFileName[] = ".\\Hopfall.ini";
const char kSettingsFileBaseName[] = "Hopfall.ini";
const char kSettingsSection[] = "HOPFALL2";

void (*settingsOverride)() = nullptr;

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

// Read after the others; no control of the dialog sets it, so saving never writes it.
const SettingKey kMonitorKey = {"MONNUM", &SaverSettings::monNum, kMonitorsPrimary, kMonitorsAll,
                                kMonitorsPrimary};

char userSettingsFile[1024];

void LoadKey(const SettingKey& k, const char* fileName) {
  int32_t value = PlatformProfileInt(kSettingsSection, k.key, k.defaultValue, fileName);
  saverSettings.*k.field = (value < k.minimum || value > k.maximum) ? k.defaultValue : value;
}

}  // namespace

const char* SettingsFileName() {
  if (PlatformPathExists(kSettingsFileName) || PlatformFolderTakesNewFiles(".")) {
    return kSettingsFileName;
  }
  if (PlatformUserDataFile(kSettingsFileBaseName, userSettingsFile, sizeof userSettingsFile, 0) !=
      0)
    return kSettingsFileName;
  return userSettingsFile;
}

void LoadSettings() {
  const char* fileName = SettingsFileName();
  for (const SettingKey& k : kDialogKeys) LoadKey(k, fileName);
  LoadKey(kMonitorKey, fileName);
  if (settingsOverride != nullptr) settingsOverride();
}

int SaveSettings() {
  const char* fileName = SettingsFileName();
  // The user's own folder is made on the first save there, never by reading.
  if (fileName == userSettingsFile) {
    PlatformUserDataFile(kSettingsFileBaseName, userSettingsFile, sizeof userSettingsFile, 1);
  }
  int failures = 0;
  for (const SettingKey& k : kDialogKeys) {
    char text[16];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(saverSettings.*k.field));
    if (PlatformProfileWriteString(kSettingsSection, k.key, text, fileName) == 0) {
      ++failures;
    }
  }
  return failures;
}
