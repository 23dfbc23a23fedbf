// SPDX-License-Identifier: MIT
#include "shell/saver_lifecycle.h"

#include <algorithm>
#include <new>

#include "animation/frame_loop.h"
#include "animation/sprite_scale.h"
#include "imaging/drawing_surface.h"
#include "imaging/platform_rect.h"
#include "imaging/unpack_resource.h"
#include "settings/saver_settings.h"
#include "shell/animation_control.h"
#include "shell/saver_launch.h"

namespace {

// The surfaces' size and place for the run. A preview, or a system that cannot tell its monitors,
// draws at the window's origin at the primary's size. In full screen the primary alone gets the
// picture and the flakes, wherever it lies in the window (which covers every monitor); with every
// monitor chosen, the surfaces span them all and each monitor gets a field of its own.
// The sprites' scale follows the monitor each field lies on; a preview takes its screen's, so it
// shows what the screen will.
void PlanMonitorLayout(SaverRun* run) {
  MonitorLayout& monitorLayout = run->monitorLayout;
  monitorLayout = MonitorLayout{};
  monitorLayout.count = 1;
  monitorLayout.monitors[0] = PlatformRect{0, 0, run->screenWidth, run->screenHeight};
  monitorLayout.scales[0] = MonitorScale(*run, 0, PlatformWindowDpi(run->window));
  if (run->saverSettings.isPreview == kRunPreview) return;
  PlatformRect found[kMostMonitors];
  int32_t dpis[kMostMonitors];
  const int32_t count = PlatformMonitors(run->window, found, dpis, kMostMonitors);
  if (count <= 0) return;
  monitorLayout.scales[0] = MonitorScale(*run, 0, dpis[0]);
  if (run->saverSettings.monNum != kMonitorsAll) {
    monitorLayout.windowX = found[0].left;
    monitorLayout.windowY = found[0].top;
    return;
  }
  PlatformRect around = found[0];
  for (int32_t i = 1; i < count; ++i) around = RectUnion(around, found[i]);
  run->screenWidth = around.right - around.left;
  run->screenHeight = around.bottom - around.top;
  monitorLayout.count = count;
  monitorLayout.windowX = around.left;
  monitorLayout.windowY = around.top;
  for (int32_t i = 0; i < count; ++i) {
    monitorLayout.monitors[i] =
        PlatformRect{found[i].left - around.left, found[i].top - around.top,
                     found[i].right - around.left, found[i].bottom - around.top};
    monitorLayout.scales[i] = MonitorScale(*run, i, dpis[i]);
  }
}

// The decode buffer, the window's device context and the three surfaces, in that order; false at
// the first failure, which skips everything after it (OnDestroy releases whatever was made).
bool AcquireEverything(SaverRun* run) {
  DecodeBufferRecord& DecodeBuffer = run->DecodeBuffer;
  DecodeBuffer.memory = PlatformAllocMovable(kDecodeBufferSize);
  if (DecodeBuffer.memory == nullptr) return false;
  DecodeBuffer.bytes = static_cast<uint8_t*>(PlatformLockMemory(DecodeBuffer.memory));
  if (DecodeBuffer.bytes == nullptr) return false;

  run->windowDc = PlatformWindowDc(run->window);
  if (run->windowDc == nullptr) return false;
  const int bitsPerPixel = PlatformBitsPerPixel(run->windowDc);
  if (bitsPerPixel <= 8) return false;

  PlatformScreenSize(&run->screenWidth, &run->screenHeight);
  PlanMonitorLayout(run);
  const int32_t width = run->screenWidth, height = run->screenHeight;
  if (CreateDrawingSurface(&run->ScreenSurface, run->windowDc, width, height + kExtraRowBelowScreen,
                           bitsPerPixel) != 0)
    return false;
  // Over the window's own pixels where the platform can: presents then copy nothing.
  if (CreateSurfaceOverWindow(&run->WorkSurface, run->windowDc, WorkSurfaceWidth(width),
                              WorkSurfaceHeight(height), bitsPerPixel,
                              kWorkMargin - run->monitorLayout.windowX,
                              kWorkMargin - run->monitorLayout.windowY) != 0)
    return false;
  if (CreateDrawingSurface(&run->SpriteSurface, run->windowDc, kSpriteSurfaceWidth,
                           kSpriteSurfaceHeight, bitsPerPixel) != 0)
    return false;
  return true;
}

void OnCreate(PlatformWindow window, intptr_t lParam) {
  PlatformInitCommonControls();
  // Without its run the window shows nothing, as after any failed acquisition.
  SaverRun* run = new (std::nothrow) SaverRun{};
  if (run == nullptr) return;
  run->window = window;
  PlatformSetWindowData(window, run);
  const auto* info = reinterpret_cast<const PlatformCreateInfo*>(lParam);
  ApplySaverLaunch(info != nullptr ? static_cast<const SaverLaunch*>(info->createParams) : nullptr,
                   run);
  if (AcquireEverything(run)) StartAnimation(run);
}

// Not the reverse of creation: all bitmaps, then all device contexts, then the window's device
// context, then the decode buffer.
void OnDestroy(PlatformWindow window) {
  SaverRun* run = SaverRunOf(window);
  if (run == nullptr) return;
  StopAnimation(run);
  DrawingSurface* const surfaces[] = {&run->ScreenSurface, &run->WorkSurface, &run->SpriteSurface};
  for (DrawingSurface* surface : surfaces) ReleaseSurfaceBitmap(surface);
  for (DrawingSurface& sheet : run->scaledSheets) ReleaseSurfaceBitmap(&sheet);
  for (DrawingSurface* surface : surfaces) ReleaseSurfaceDc(surface);
  for (DrawingSurface& sheet : run->scaledSheets) ReleaseSurfaceDc(&sheet);
  if (run->windowDc != nullptr) PlatformReleaseWindowDc(window, run->windowDc);
  DecodeBufferRecord& DecodeBuffer = run->DecodeBuffer;
  if (DecodeBuffer.memory != nullptr) {
    if (DecodeBuffer.bytes != nullptr) PlatformUnlockMemory(DecodeBuffer.memory);
    PlatformFreeMemory(DecodeBuffer.memory);
  }
  PlatformSetWindowData(window, nullptr);
  delete run;
  PlatformRepaintDesktop();
}

void OnPaint(PlatformWindow window) {
  PlatformRect rect{};
  PlatformDc paintDc = PlatformBeginPaint(window, &rect);
  if (paintDc == nullptr) return;
  SaverRun* run = SaverRunOf(window);
  if (run != nullptr && run->ScreenSurface.dc != nullptr) {
    // The picture where the surfaces lie; elsewhere the window keeps its black background. A work
    // surface laid over the window holds the frame there already: painting the picture over it
    // would rub out flakes the next present does not redraw.
    const int32_t x = run->monitorLayout.windowX, y = run->monitorLayout.windowY;
    PlatformRect r{};
    if (RectIntersection(rect, PlatformRect{x, y, x + run->screenWidth, y + run->screenHeight},
                         &r) &&
        !run->WorkSurface.overWindow) {
      PlatformCopyBlock(paintDc, r.left, r.top, r.right - r.left, r.bottom - r.top,
                        run->ScreenSurface.dc, r.left - x, r.top - y);
    }
    // Whatever the window shows now, the next present covers it all: the host sends it whole.
    run->wholePresentRequested.store(true, std::memory_order_release);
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
      OnCreate(window, lParam);
      break;
    case kMessageDestroy:
      OnDestroy(window);
      break;
    case kMessagePaint:
      OnPaint(window);
      break;
    default:
      break;
  }
  return DefScreenSaverProc(window, message, wParam, lParam);
}

SaverRun* SaverRunOf(PlatformWindow window) {
  return static_cast<SaverRun*>(PlatformWindowData(window));
}
