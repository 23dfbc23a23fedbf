// The configuration dialog's procedure. For now it only closes: OK ends it with 1, Cancel with 0.
#include "platform/win32/win32_host.h"

INT_PTR CALLBACK ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return 1;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

BOOL WINAPI RegisterDialogClasses(HANDLE) {
  return TRUE;
}
