// SPDX-License-Identifier: MIT
#include "settings/configure_dialog.h"

#include <cstdio>

#include "settings/saver_settings.h"

namespace {

// Trackbar range: minimum in the low word, maximum in the high word.
constexpr intptr_t kCountRange = kFlakeCountMost << 16 | kFlakeCountLeast;
constexpr intptr_t kCountPageSize = 100;

struct RadioButton {
  int id;
  int32_t SaverSettings::*field;
  int32_t value;
};

const RadioButton kRadioButtons[] = {
    {kIdBackgroundDesktop, &SaverSettings::ptnNum, kBackgroundDesktop},
    {kIdBackgroundBlack, &SaverSettings::ptnNum, kBackgroundBlack},
    {kIdDriftLeft, &SaverSettings::dirNum, kDriftLeft},
    {kIdDriftDown, &SaverSettings::dirNum, kDriftDown},
    {kIdDriftRight, &SaverSettings::dirNum, kDriftRight},
    {kIdSwayJerky, &SaverSettings::sinNum, kSwayJerky},
    {kIdSwaySmooth, &SaverSettings::sinNum, kSwaySmooth},
    {kIdFadeOn, &SaverSettings::fdoNum, kFadeOn},
    {kIdFadeOff, &SaverSettings::fdoNum, kFadeOff},
};

struct RadioGroup {
  int firstId;
  int lastId;
  int32_t SaverSettings::*field;
};

// In the order they are set. The direction range also covers the fade buttons and clears them;
// the fade group comes after it and checks one of them again.
const RadioGroup kRadioGroups[] = {
    {kIdBackgroundDesktop, kIdBackgroundBlack, &SaverSettings::ptnNum},
    {kIdDriftLeft, kIdDriftRight, &SaverSettings::dirNum},
    {kIdSwayJerky, kIdSwaySmooth, &SaverSettings::sinNum},
    {kIdFadeOn, kIdFadeOff, &SaverSettings::fdoNum},
};

int ButtonFor(int32_t SaverSettings::*field, int32_t value) {
  for (const RadioButton& b : kRadioButtons) {
    if (b.field == field && b.value == value) return b.id;
  }
  return 0;
}

void ShowCount(const ConfigureDialogOps* ops) {
  char16_t text[16];
  FormatCountText(ops->settings->chrNum, text, sizeof text / sizeof text[0]);
  ops->setCountText(ops->context, text);
}

intptr_t InitDialog(const ConfigureDialogOps* ops) {
  SaverSettings& saverSettings = *ops->settings;
  LoadSettings(&saverSettings);
  ops->sendTrackbar(ops->context, kTrackbarSetRange, 0, kCountRange);
  ops->sendTrackbar(ops->context, kTrackbarSetPos, 1, saverSettings.chrNum);
  ops->sendTrackbar(ops->context, kTrackbarSetPageSize, 0, kCountPageSize);
  ShowCount(ops);
  for (const RadioGroup& g : kRadioGroups) {
    ops->checkRadioButton(ops->context, g.firstId, g.lastId,
                          ButtonFor(g.field, saverSettings.*g.field));
  }
  return 1;  // the dialog manager focuses the first tab stop, OK
}

intptr_t Command(const ConfigureDialogOps* ops, int id) {
  for (const RadioButton& b : kRadioButtons) {
    if (b.id == id) {
      ops->settings->*b.field = b.value;
      return 0;
    }
  }
  if (id == kIdOk) {
    // A settings file we could not write is said so, and the dialog stays open: closing would
    // look like a save, and the user could not tell that nothing was kept.
    const int saved = SaveSettings(*ops->settings);
    if (saved != 0) {
      SettingsPath path;
      ops->reportSaveFailure(ops->context, SettingsFileName(&path), saved == kSaveTooLarge);
      return 1;
    }
    ops->endDialog(ops->context, 1);
    return 1;
  }
  if (id == kIdCancel) {
    ops->endDialog(ops->context, 0);
    return 1;
  }
  return 0;
}

intptr_t CountMoved(const ConfigureDialogOps* ops) {
  const intptr_t position = ops->sendTrackbar(ops->context, kTrackbarGetPos, 0, 0);
  ops->settings->chrNum = static_cast<int32_t>(static_cast<uint16_t>(position & 0xFFFF));
  ShowCount(ops);
  return 0;
}

}  // namespace

size_t FormatCountText(int32_t count, char16_t* text, size_t capacity) {
  if (capacity == 0) return 0;
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(count));
  size_t length = 0;
  for (int i = 0; i < n && length + 2 < capacity; ++i) text[length++] = digits[i];
  // Written as a UTF-16 unit, not as code-page bytes, so it is the same space on every system.
  if (length + 1 < capacity) text[length++] = u'\u3000';
  text[length] = 0;
  return length;
}

intptr_t ConfigureDialogMessage(const ConfigureDialogOps* ops, uint32_t message, uintptr_t wParam,
                                intptr_t) {
  switch (message) {
    case kMessageInitDialog:
      return InitDialog(ops);
    case kMessageCommand:
      return Command(ops, static_cast<int>(wParam & 0xFFFF));
    case kMessageHScroll:
      return CountMoved(ops);
    default:
      return 0;
  }
}
