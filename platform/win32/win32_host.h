// SPDX-License-Identifier: MIT
// Our own screen-saver host for Windows: entry point, window class, message loop, closing on input.
#pragma once

#include <windows.h>

#include <cstdint>

// The module's instance handle, used for every resource.
HINSTANCE HostInstance();

// The configuration dialog's procedure (template 2003) and the hook the host calls before it shows
// the dialog; a result of 0 means no dialog is shown.
INT_PTR CALLBACK ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam,
                                            LPARAM lParam);
BOOL WINAPI RegisterDialogClasses(HANDLE instance);

constexpr int kConfigureDialogId = 2003;
