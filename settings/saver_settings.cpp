#include "settings/saver_settings.h"

#include <cstdio>

#include "platform/platform.h"

SaverSettings saverSettings = {
    kFlakeCountDefault, kBackgroundDesktop, kDriftDown, kSwayJerky, kFadeOn,
    kRunFullScreen,     kMonitorsPrimary};

const char kSettingsFileName[] = ".\\Hopfall.ini";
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

void LoadKey(const SettingKey& k) {
  int32_t value = PlatformProfileInt(kSettingsSection, k.key, k.defaultValue, kSettingsFileName);
  saverSettings.*k.field = (value < k.minimum || value > k.maximum) ? k.defaultValue : value;
}

}  // namespace

void LoadSettings() {
  for (const SettingKey& k : kDialogKeys) LoadKey(k);
  LoadKey(kMonitorKey);
  if (settingsOverride != nullptr) settingsOverride();
}

int SaveSettings() {
  int failures = 0;
  for (const SettingKey& k : kDialogKeys) {
    char text[16];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(saverSettings.*k.field));
    if (PlatformProfileWriteString(kSettingsSection, k.key, text, kSettingsFileName) == 0) {
      ++failures;
    }
  }
  return failures;
}
