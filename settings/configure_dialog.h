// SPDX-License-Identifier: MIT
// The configuration dialog's behaviour, on a small set of dialog operations, so that the same code
// runs behind the real dialog and behind a fake one in the tests.
#pragma once

#include <cstddef>
#include <cstdint>

// Messages, with Windows' values so that the win32 procedure passes them through untouched.
constexpr uint32_t kMessageInitDialog = 0x0110;    // WM_INITDIALOG
constexpr uint32_t kMessageCommand = 0x0111;       // WM_COMMAND
constexpr uint32_t kMessageHScroll = 0x0114;       // WM_HSCROLL
constexpr uint32_t kTrackbarGetPos = 0x0400;       // TBM_GETPOS
constexpr uint32_t kTrackbarSetPos = 0x0405;       // TBM_SETPOS
constexpr uint32_t kTrackbarSetRange = 0x0406;     // TBM_SETRANGE
constexpr uint32_t kTrackbarSetPageSize = 0x0415;  // TBM_SETPAGESIZE

// Control ids of dialog template 2003.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdCountTrackbar = 1042;
constexpr int kIdCountText = 1043;
constexpr int kIdBackgroundDesktop = 1044;
constexpr int kIdBackgroundBlack = 1045;
constexpr int kIdDriftLeft = 1046;
constexpr int kIdDriftDown = 1047;
constexpr int kIdFadeOn = 1048;
constexpr int kIdFadeOff = 1049;
constexpr int kIdDriftRight = 1056;
constexpr int kIdSwayJerky = 1057;
constexpr int kIdSwaySmooth = 1058;

struct SaverSettings;

// What the dialog logic asks of the dialog it runs in. `context` is passed back to every call.
struct ConfigureDialogOps {
  void* context;
  // The settings the dialog shows and edits: read from the file when it opens, saved by OK.
  SaverSettings* settings;
  // Sends a trackbar message to the count trackbar and returns its result.
  intptr_t (*sendTrackbar)(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Sets the count text: UTF-16, zero-terminated.
  void (*setCountText)(void* context, const char16_t* text);
  // Checks `checkId` and clears every other radio button whose id lies in first..last.
  void (*checkRadioButton)(void* context, int firstId, int lastId, int checkId);
  void (*endDialog)(void* context, intptr_t result);
  // Tells the user that the settings were not saved to `fileName`, and why: `tooLarge` when the
  // file is, or would become, larger than the settings file limit, else it could not be written.
  void (*reportSaveFailure)(void* context, const char* fileName, bool tooLarge);
};

// The count text: the number in decimal and an ideographic space (U+3000). Returns its length
// in code units, without the terminator.
size_t FormatCountText(int32_t count, char16_t* text, size_t capacity);

// Handles one message of the dialog; the result is the dialog procedure's (nonzero: handled).
intptr_t ConfigureDialogMessage(const ConfigureDialogOps* ops, uint32_t message, uintptr_t wParam,
                                intptr_t lParam);
