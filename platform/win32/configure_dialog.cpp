// SPDX-License-Identifier: MIT
// The configuration dialog's procedure: it turns the dialog's messages into calls of the portable
// dialog logic and carries that logic's requests out on the real controls.
#include <windows.h>
// windows.h first: the others build on its types.
#include <commctrl.h>

#include <cwchar>

#include "platform/win32/win32_host.h"
#include "settings/configure_dialog.h"
#include "settings/saver_settings.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 text passes to the W functions as is");
static_assert(kMessageInitDialog == WM_INITDIALOG && kMessageCommand == WM_COMMAND &&
                  kMessageHScroll == WM_HSCROLL,
              "dialog messages pass through untouched");
static_assert(kTrackbarGetPos == TBM_GETPOS && kTrackbarSetPos == TBM_SETPOS &&
                  kTrackbarSetRange == TBM_SETRANGE && kTrackbarSetPageSize == TBM_SETPAGESIZE,
              "trackbar messages pass through untouched");

namespace {

HWND Dialog(void* context) {
  return static_cast<HWND>(context);
}

intptr_t SendTrackbar(void* context, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return SendDlgItemMessageW(Dialog(context), kIdCountTrackbar, message, wParam, lParam);
}

void SetCountText(void* context, const char16_t* text) {
  SetDlgItemTextW(Dialog(context), kIdCountText, reinterpret_cast<const wchar_t*>(text));
}

void CheckRadio(void* context, int firstId, int lastId, int checkId) {
  CheckRadioButton(Dialog(context), firstId, lastId, checkId);
}

void End(void* context, intptr_t result) {
  EndDialog(Dialog(context), result);
}

void ReportSaveFailure(void* context, const char* fileName, bool tooLarge) {
  // The name is relative to the current directory; show where that actually is.
  wchar_t name[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, fileName, -1, name, MAX_PATH) == 0) name[0] = 0;
  wchar_t path[MAX_PATH];
  const DWORD length = GetFullPathNameW(name, MAX_PATH, path, nullptr);
  const wchar_t* shown = (length > 0 && length < MAX_PATH) ? path : name;
  wchar_t text[4 * MAX_PATH];
  if (tooLarge) {
    std::swprintf(text, sizeof text / sizeof text[0],
                  L"次のファイルは 32 KiB を超えているため、設定は保存されていません。\n"
                  L"%ls is larger than 32 KiB; the settings were not saved.",
                  shown);
  } else {
    std::swprintf(text, sizeof text / sizeof text[0],
                  L"次のファイルに書き込めなかったため、設定は保存されていません。\n"
                  L"The settings were not saved: this file could not be written.\n\n%ls",
                  shown);
  }
  MessageBoxW(Dialog(context), text, L"Hopfall", MB_OK | MB_ICONWARNING);
}

}  // namespace

// The dialog's settings record comes with its creation (the host's DialogBoxParam) and is kept
// with the dialog for the messages after it.
INT_PTR CALLBACK ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  auto* settings = reinterpret_cast<SaverSettings*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (settings == nullptr) return 0;  // messages before WM_INITDIALOG
  const ConfigureDialogOps ops = {dialog,     settings, SendTrackbar,     SetCountText,
                                  CheckRadio, End,      ReportSaveFailure};
  return ConfigureDialogMessage(&ops, message, wParam, lParam);
}

// No window class of our own: the template uses only the system's and the common controls'.
BOOL WINAPI RegisterDialogClasses(HANDLE) {
  return TRUE;
}
