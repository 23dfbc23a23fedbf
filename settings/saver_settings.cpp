#include "settings/saver_settings.h"

#include <cstdio>

#include "platform/platform.h"

SaverSettings saverSettings = {100, 1, 2, 1, 1, 0};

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
const SettingKey kKeys[] = {
    {"CHRNUM", &SaverSettings::chrNum, 20, 200, 100}, {"PTNNUM", &SaverSettings::ptnNum, 1, 2, 1},
    {"DIRNUM", &SaverSettings::dirNum, 1, 3, 2},      {"SINNUM", &SaverSettings::sinNum, 1, 2, 1},
    {"FDONUM", &SaverSettings::fdoNum, 1, 2, 1},
};

}  // namespace

void LoadSettings() {
  for (const SettingKey& k : kKeys) {
    int32_t value = PlatformProfileInt(kSettingsSection, k.key, k.defaultValue, kSettingsFileName);
    saverSettings.*k.field = (value < k.minimum || value > k.maximum) ? k.defaultValue : value;
  }
  if (settingsOverride != nullptr) settingsOverride();
}

int SaveSettings() {
  int failures = 0;
  for (const SettingKey& k : kKeys) {
    char text[16];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(saverSettings.*k.field));
    if (PlatformProfileWriteString(kSettingsSection, k.key, text, kSettingsFileName) == 0) {
      ++failures;
    }
  }
  return failures;
}
