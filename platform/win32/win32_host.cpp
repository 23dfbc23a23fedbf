// SPDX-License-Identifier: MIT
// The host services on Windows (the Host section of the boundary): the entry point, switch
// handling, the saver window class, the message loop and DefScreenSaverProc's closing rules. It
// builds on the system's own window manager; it draws nothing itself.
#include "platform/win32/win32_host.h"

#include "platform/platform.h"
#include "settings/saver_settings.h"
#include "shell/host_switch.h"
#include "shell/saver_lifecycle.h"

// --- Host ----------------------------------------------------------------------------------------

namespace {

// Reads the command line in WinMain and runs the saver full screen, as a child of a preview
// window, or as the settings dialog. Window messages reach HostWindowProc first, which settles a
// few itself and passes the others to ScreenSaverProc; DefScreenSaverProc supplies the default
// handling, including the input that ends a full-screen run. The variables below are shared by all
// of these and must be set before the window is created, because WM_CREATE arrives while
// CreateWindowExA is still running.
const char kClassName[] = "WindowsScreenSaverClass";
const char kFullScreenTitle[] = "Screen Saver";

HINSTANCE instance;
bool fullScreen;
HWND previewParent;
// In screen coordinates, taken at WM_CREATE; later mouse positions are measured against it.
POINT cursorStart;
bool closing;

PlatformWindow Handle(HWND window) {
  return reinterpret_cast<PlatformWindow>(window);
}

// One user action can bring several closing messages, such as WM_ACTIVATE and WM_ACTIVATEAPP
// together; the flag lets only the first post WM_CLOSE. Posting lets the current message finish
// before the window starts to close.
void RequestClose(HWND window) {
  if (closing) return;
  closing = true;
  PostMessageA(window, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      GetCursorPos(&cursorStart);
      if (fullScreen) ShowCursor(FALSE);
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      break;
    // Swallowed so that the title given at creation stays, since RunFullScreen finds a running
    // saver by class and title.
    case WM_SETTEXT:
      return 0;
    case WM_SYSCOMMAND:
      if (fullScreen) {
        // Windows uses the low four bits of a WM_SYSCOMMAND wParam internally, so they are masked
        // off before the comparison. Returning 0 keeps these commands from DefWindowProcA, which
        // would act on them.
        switch (wParam & 0xFFF0) {
          case SC_SCREENSAVE:
          case SC_NEXTWINDOW:
          case SC_PREVWINDOW:
          case SC_TASKLIST:
            return 0;
          default:
            break;
        }
      }
      break;
    case WM_HELP:
    case WM_CONTEXTMENU:
      // Help requests made over the preview belong to the window that hosts it, so its answer is
      // returned.
      if (!fullScreen && previewParent != nullptr) {
        return SendMessageA(previewParent, message, wParam, lParam);
      }
      break;
    default:
      break;
  }
  return ScreenSaverProc(Handle(window), message, wParam, lParam);
}

bool RegisterSaverClass() {
  WNDCLASSA saverClass{};
  saverClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
  saverClass.lpfnWndProc = HostWindowProc;
  saverClass.hInstance = instance;
  saverClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
  saverClass.hCursor = nullptr;
  saverClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  saverClass.lpszClassName = kClassName;
  return RegisterClassA(&saverClass) != 0;
}

int RunMessageLoop() {
  MSG message;
  // GetMessageA gives 0 for WM_QUIT and -1 for an error; testing for more than 0 ends the loop on
  // both.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

int RunFullScreen() {
  // A second full-screen start brings the running saver forward and exits with 0.
  HWND running = FindWindowA(kClassName, kFullScreenTitle);
  if (running != nullptr) {
    SetForegroundWindow(running);
    return 0;
  }
  // Set before creation because WM_CREATE reads it to decide whether to hide the cursor.
  fullScreen = true;
  if (!RegisterSaverClass()) return kHostExitRefused;
  // The origin can be negative when a monitor lies left of or above the primary one.
  const int x = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  HWND window = CreateWindowExA(WS_EX_TOPMOST, kClassName, kFullScreenTitle, WS_POPUP | WS_VISIBLE,
                                x, y, width, height, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 0;  // creation may have ended the saver on purpose
  SetForegroundWindow(window);
  return RunMessageLoop();
}

int RunPreview(uint64_t handle) {
  HWND parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
  // In a 32-bit build the cast above would cut a larger value down to some other handle, so the
  // full 64-bit value is checked too.
  if (handle == 0 || handle > UINTPTR_MAX || !IsWindow(parent)) return kHostExitRefused;
  previewParent = parent;
  if (!RegisterSaverClass()) return kHostExitRefused;
  RECT client;
  GetClientRect(parent, &client);
  // A child's position is relative to its parent's client area, so 0, 0 with the client size
  // covers it exactly.
  HWND window = CreateWindowExA(0, kClassName, "Preview", WS_CHILD | WS_VISIBLE, 0, 0,
                                client.right - client.left, client.bottom - client.top, parent,
                                nullptr, instance, nullptr);
  if (window == nullptr) return 0;
  return RunMessageLoop();
}

int RunDialog(HWND owner) {
  if (!RegisterDialogClasses(instance)) return kHostExitRefused;
  PlatformInitCommonControls();
  // The settings the dialog edits, for as long as it is open.
  SaverSettings settings{};
  // The wide call: the template's Japanese labels stay intact whatever the ANSI code page.
  return static_cast<int>(DialogBoxParamW(instance, MAKEINTRESOURCEW(kConfigureDialogId), owner,
                                          ScreenSaverConfigureDialog,
                                          reinterpret_cast<LPARAM>(&settings)));
}

}  // namespace

HINSTANCE HostInstance() {
  return instance;
}

// Outside full-screen mode everything goes straight to DefWindowProcA, so input never closes a
// preview. In full screen, the closing messages still get their default handling after the
// request.
intptr_t DefScreenSaverProc(PlatformWindow handle, uint32_t message, uintptr_t wParam,
                            intptr_t lParam) {
  HWND window = reinterpret_cast<HWND>(handle);
  if (fullScreen) {
    switch (message) {
      case WM_SETCURSOR:
        SetCursor(nullptr);
        // TRUE stops further processing, which would otherwise set a cursor again.
        return TRUE;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
      case WM_XBUTTONDOWN:
      case WM_POWERBROADCAST:
        RequestClose(window);
        break;
      case WM_MOUSEMOVE: {
        POINT now;
        // Windows can send WM_MOUSEMOVE without real movement, so the distance from the start
        // decides. GetCursorPos matches the screen coordinates of `cursorStart`, whereas lParam
        // holds client coordinates.
        GetCursorPos(&now);
        if (CursorTravelCloses(cursorStart.x, cursorStart.y, now.x, now.y)) RequestClose(window);
        break;
      }
      case WM_ACTIVATEAPP:
        if (wParam == FALSE) RequestClose(window);
        break;
      case WM_ACTIVATE:
        // The high word carries the minimized state, so only the low word is compared.
        if (LOWORD(wParam) == WA_INACTIVE) RequestClose(window);
        break;
      default:
        break;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE thisInstance, HINSTANCE, LPSTR, int) {
  // Has to come first: class registration, window creation and the dialog all use it.
  instance = thisInstance;
  const HostSwitch parsed = ParseHostSwitch(GetCommandLineA());
  switch (parsed.mode) {
    case kHostFullScreen:
      return RunFullScreen();
    case kHostPreview:
      return RunPreview(parsed.window);
    case kHostDialog:
      return RunDialog(nullptr);
    case kHostConfigure: {
      HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(parsed.window));
      // A missing or stale owner handle is no error here, unlike in RunPreview; the dialog then
      // belongs to the foreground window.
      if (parsed.window == 0 || parsed.window > UINTPTR_MAX || !IsWindow(owner)) {
        owner = GetForegroundWindow();
      }
      return RunDialog(owner);
    }
    case kHostPassword:
    case kHostInvalid:
    default:
      return kHostExitRefused;
  }
}
