#include "shell/animation_control.h"

#include "animation/frame_loop.h"
#include "imaging/drawing_surface.h"
#include "imaging/load_bitmap.h"
#include "imaging/unpack_resource.h"
#include "shell/saver_lifecycle.h"

namespace {

PlatformThread workerThread;

}  // namespace

void StartAnimation(PlatformWindow window) {
  uint32_t length = 0;
  const uint8_t* resource = PlatformResourceBytes(kSpriteSheetResource, &length);
  if (resource == nullptr) return;

  // A packed sheet is unpacked into the decode buffer; anything else is read as it stands.
  const uint8_t* bitmap = resource;
  uint32_t bitmapLength = length;
  const uint32_t unpacked = UnpackResource(DecodeBuffer.bytes, resource, length, kDecodeBufferSize);
  if (unpacked != 0) {
    bitmap = DecodeBuffer.bytes;
    bitmapLength = unpacked;
  }
  LoadBitmapToSurface(SpriteSurface.dc, 0, 0, bitmap, bitmapLength);

  // The desktop picture, before the window is first painted; the last row stays unwritten.
  PlatformCopyDesktopUnderWindow(window, ScreenSurface.dc, monitorLayout.windowX,
                                 monitorLayout.windowY, screenWidth, screenHeight);

  stopRequested.store(false);
  workerThread = PlatformStartThread(AnimationWorker, window);
  if (workerThread == nullptr) PlatformDestroyWindow(window);
}

void StopAnimation() {
  if (workerThread == nullptr) return;
  stopRequested.store(true);
  PlatformJoinThread(workerThread);
  workerThread = nullptr;
}
