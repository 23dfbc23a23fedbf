// SPDX-License-Identifier: MIT
#include "platform/headless/soft_saver_run.h"

#include "imaging/drawing_surface.h"
#include "shell/animation_control.h"
#include "shell/saver_lifecycle.h"

// These margins must stay in step with SaverWindowRoomStride and SaverWindowRoomRows, which size
// the memory that SoftUseWindowRoom lays out with this room.
SoftRoom SaverWindowRoom() {
  // What WorkSurfaceWidth and WorkSurfaceHeight add to the window's pixels, on each side.
  return SoftRoom{kWorkMargin, kWorkMargin, kWorkMargin, kWorkMargin + kExtraRowBelowScreen};
}

// The width is widened to the work surface's before the stride is taken, so rows are spaced as
// that surface's rows are, not as the bare window's.
int32_t SaverWindowRoomStride(int32_t width, int bitsPerPixel) {
  return SurfaceRowStride(WorkSurfaceWidth(width), bitsPerPixel);
}

int32_t SaverWindowRoomRows(int32_t height) {
  return WorkSurfaceHeight(height);
}

void OpenSoftDisplay(const SoftSaverRun& run) {
  SoftResetPlatform();
  SoftSetDisplay(run.screenWidth, run.screenHeight, run.bitsPerPixel);
  if (run.monitorCount > 0) SoftSetMonitors(run.monitors, run.monitorCount);
}

int OpenSoftSaverWindow(SoftSaverRun* run) {
  SoftSetResource(kSpriteSheetResource, run->sprites, run->spritesLength);
  SoftSetCommandLine(run->commandLine);
  if (run->virtualClock) {
    SoftUseVirtualClock(run->clockStart);
  } else {
    SoftUseRealClock();
  }
  SoftSetPresentHook(run->presentHook, run->presentContext);
  // Cleared first, so that a full-screen run leaves no stale parent for FinishSoftSaverRun to
  // destroy.
  run->parent = nullptr;
  if (run->previewWidth != 0) {
    run->parent = SoftCreateWindow(0, 0, run->screenWidth, run->screenHeight);
    // Halving the leftover centres the preview: 152x112 on a 640x480 screen lands at (244, 184).
    // An odd leftover pixel goes to the right or bottom.
    run->window = SoftCreateWindow((run->screenWidth - run->previewWidth) / 2,
                                   (run->screenHeight - run->previewHeight) / 2, run->previewWidth,
                                   run->previewHeight, run->parent);
  } else {
    run->window = SoftCreateWindow(0, 0, run->screenWidth, run->screenHeight);
  }
  if (run->window == nullptr) return -1;
  // A preview ignores windowRoom, since that memory is laid out for a window as large as the
  // screen.
  if (run->windowRoom != nullptr && run->previewWidth == 0 &&
      SoftUseWindowRoom(run->window, run->windowRoom,
                        SaverWindowRoomStride(run->screenWidth, run->bitsPerPixel),
                        SaverWindowRoom()) != 0)
    return -1;
  return 0;
}

int CreateSoftSaver(const SoftSaverRun& run) {
  const SaverLaunch launch{run.runMode, run.settings, run.settingOverrides, run.monitorScales,
                           run.monitorScaleCount};
  // Both records live on this stack frame, so the pointer passed as lParam is good only until
  // ScreenSaverProc returns.
  const PlatformCreateInfo info{&launch};
  ScreenSaverProc(run.window, kMessageCreate, 0, reinterpret_cast<intptr_t>(&info));
  // The procedure's own result is not used; a refused start shows only as a destroy request
  // counted against the window.
  return SoftDestroyRequests(run.window) == 0 ? 1 : 0;
}

int StartSoftSaverRun(SoftSaverRun* run) {
  if (OpenSoftSaverWindow(run) != 0) return -1;
  return CreateSoftSaver(*run);
}

// The null checks let this follow an OpenSoftSaverWindow that made no window but did make a
// parent. The child's record goes before its parent's.
void FinishSoftSaverRun(const SoftSaverRun& run) {
  if (run.window != nullptr) ScreenSaverProc(run.window, kMessageDestroy, 0, 0);
  SoftSetPresentHook(nullptr, nullptr);
  if (run.window != nullptr) SoftDestroyWindowRecord(run.window);
  if (run.parent != nullptr) SoftDestroyWindowRecord(run.parent);
}
