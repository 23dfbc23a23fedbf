// SPDX-License-Identifier: MIT
// A plain top-level window for the end-to-end tests: a parent for the saver's preview, or a window
// under the pointer so that Wine learns where the pointer is before a saver records it.
//
//   parent_window.exe X Y WIDTH HEIGHT [EXIT_AFTER_MS]
//   parent_window.exe desktop
//
// Prints the window's handle in decimal on the first line of standard output, then runs until it
// is closed or EXIT_AFTER_MS have passed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // "desktop": print the desktop window's handle instead, a parent whose children Wine shows.
  if (__argc > 1 && std::strcmp(__argv[1], "desktop") == 0) {
    std::printf("%llu\n",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(GetDesktopWindow())));
    return 0;
  }
  int x = __argc > 1 ? std::atoi(__argv[1]) : 0;
  int y = __argc > 2 ? std::atoi(__argv[2]) : 0;
  int width = __argc > 3 ? std::atoi(__argv[3]) : 320;
  int height = __argc > 4 ? std::atoi(__argv[4]) : 240;
  UINT exitAfter = __argc > 5 ? static_cast<UINT>(std::atoi(__argv[5])) : 0;

  WNDCLASSA parentClass{};
  parentClass.lpfnWndProc = ParentProc;
  parentClass.hInstance = instance;
  parentClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  parentClass.lpszClassName = "HopfallTestParent";
  RegisterClassA(&parentClass);
  HWND window = CreateWindowExA(0, "HopfallTestParent", "Hopfall Test Parent",
                                WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width, height,
                                nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
  std::fflush(stdout);
  if (exitAfter != 0) SetTimer(window, 1, exitAfter, nullptr);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.hwnd == window) {
      DestroyWindow(window);
      continue;
    }
    DispatchMessageA(&message);
  }
  return 0;
}
