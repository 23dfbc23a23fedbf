#include "shell/saver_lifecycle.h"

#include "animation/frame_loop.h"
#include "imaging/drawing_surface.h"
#include "settings/saver_settings.h"
#include "shell/animation_control.h"

DecodeBufferRecord DecodeBuffer;
PlatformDc windowDc;
int32_t screenWidth;
int32_t screenHeight;

namespace {

PlatformWindow ownerWindow;

DrawingSurface* const kSurfaces[] = {&ScreenSurface, &WorkSurface, &SpriteSurface};

// The decode buffer, the window's device context and the three surfaces, in that order; false at
// the first failure, which skips everything after it (OnDestroy releases whatever was made).
bool AcquireEverything(PlatformWindow window) {
  DecodeBuffer.memory = PlatformAllocMovable(kDecodeBufferSize);
  if (DecodeBuffer.memory == nullptr) return false;
  DecodeBuffer.bytes = static_cast<uint8_t*>(PlatformLockMemory(DecodeBuffer.memory));
  if (DecodeBuffer.bytes == nullptr) return false;

  windowDc = PlatformWindowDc(window);
  if (windowDc == nullptr) return false;
  ownerWindow = window;
  const int bitsPerPixel = PlatformBitsPerPixel(windowDc);
  if (bitsPerPixel <= 8) return false;

  PlatformScreenSize(&screenWidth, &screenHeight);
  if (CreateDrawingSurface(&ScreenSurface, windowDc, screenWidth,
                           screenHeight + kExtraRowBelowScreen, bitsPerPixel) != 0)
    return false;
  if (CreateDrawingSurface(&WorkSurface, windowDc, screenWidth + 2 * kWorkMargin,
                           screenHeight + 2 * kWorkMargin + kExtraRowBelowScreen,
                           bitsPerPixel) != 0)
    return false;
  if (CreateDrawingSurface(&SpriteSurface, windowDc, kSpriteSurfaceWidth, kSpriteSurfaceHeight,
                           bitsPerPixel) != 0)
    return false;
  return true;
}

void OnCreate(PlatformWindow window) {
  PlatformInitCommonControls();
  saverSettings.isPreview = ScanRunMode();
  LoadSettings();
  if (AcquireEverything(window)) StartAnimation(window);
}

// Not the reverse of creation: all bitmaps, then all device contexts, then the window's device
// context, then the decode buffer.
void OnDestroy() {
  StopAnimation();
  for (DrawingSurface* surface : kSurfaces) ReleaseSurfaceBitmap(surface);
  for (DrawingSurface* surface : kSurfaces) ReleaseSurfaceDc(surface);
  if (windowDc != nullptr) {
    PlatformReleaseWindowDc(ownerWindow, windowDc);
    windowDc = nullptr;
    ownerWindow = nullptr;
  }
  if (DecodeBuffer.memory != nullptr) {
    if (DecodeBuffer.bytes != nullptr) PlatformUnlockMemory(DecodeBuffer.memory);
    PlatformFreeMemory(DecodeBuffer.memory);
  }
  DecodeBuffer = DecodeBufferRecord{};
  PlatformRepaintDesktop();
}

void OnPaint(PlatformWindow window) {
  PlatformRect rect{};
  PlatformDc paintDc = PlatformBeginPaint(window, &rect);
  if (paintDc == nullptr) return;
  if (ScreenSurface.dc != nullptr) {
    PlatformCopyBlock(paintDc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                      ScreenSurface.dc, rect.left, rect.top);
    // The window now shows the picture there, not the last frame: the next present covers it all.
    wholePresentRequested.store(true, std::memory_order_release);
  }
  PlatformEndPaint(window);
}

}  // namespace

int ScanRunMode() {
  const char* line = PlatformCommandLine();
  if (line == nullptr) return kRunFullScreen;
  for (int i = 0; i < 255 && line[i] != '\0'; ++i) {
    if (line[i] != '/') continue;
    const char next = line[i + 1];  // at i = 254 this is position 255, still within the string
    if (next == 'P' || next == 'p') return kRunPreview;
    if (next == 'S' || next == 's') return kRunFullScreen;
  }
  return kRunFullScreen;
}

intptr_t ScreenSaverProc(PlatformWindow window, uint32_t message, uintptr_t wParam,
                         intptr_t lParam) {
  switch (message) {
    case kMessageCreate:
      OnCreate(window);
      break;
    case kMessageDestroy:
      OnDestroy();
      break;
    case kMessagePaint:
      OnPaint(window);
      break;
    default:
      break;
  }
  return DefScreenSaverProc(window, message, wParam, lParam);
}
