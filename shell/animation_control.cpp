// SPDX-License-Identifier: MIT
#include "shell/animation_control.h"

#include "animation/frame_loop.h"
#include "animation/sprite_scale.h"
#include "imaging/drawing_surface.h"
#include "imaging/load_bitmap.h"
#include "imaging/unpack_resource.h"

void StartAnimation(SaverRun* run) {
  DecodeBufferRecord& DecodeBuffer = run->DecodeBuffer;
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
  LoadBitmapToSurface(&run->SpriteSurface, 0, 0, bitmap, bitmapLength);
  PrepareSpriteCells(run);

  // The desktop picture, before the window is first painted; the last row stays unwritten.
  PlatformCopyDesktopUnderWindow(run->window, run->ScreenSurface.dc, run->monitorLayout.windowX,
                                 run->monitorLayout.windowY, run->screenWidth, run->screenHeight);

  run->stopRequested.store(false);
  run->workerThread = PlatformStartThread(AnimationWorker, run);
  if (run->workerThread == nullptr) PlatformDestroyWindow(run->window);
}

void StopAnimation(SaverRun* run) {
  if (run->workerThread == nullptr) return;
  run->stopRequested.store(true);
  PlatformJoinThread(run->workerThread);
  run->workerThread = nullptr;
}
