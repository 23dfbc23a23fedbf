// SPDX-License-Identifier: MIT
// Outside bytes offered to the bitmap loader, converted at every display depth.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/drawing_surface.h"
#include "imaging/load_bitmap.h"
#include "platform/soft/soft_platform.h"

namespace {

// One sprite surface at its real size for each depth, made once, each loaded in turn. A small
// screen surface shows clipping and lets a refusal be checked whole.
DrawingSurface spriteAt[3];
DrawingSurface ScreenSurface;

void SetUpOnce() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  SoftResetPlatform();
  SoftSetDisplay(64, 48, 32);
  PlatformWindow window = SoftCreateWindow(0, 0, 64, 48);
  PlatformDc windowDc = PlatformWindowDc(window);
  const int depths[3] = {16, 24, 32};
  for (int k = 0; k < 3; ++k) {
    if (CreateDrawingSurface(&spriteAt[k], windowDc, kSpriteSurfaceWidth, kSpriteSurfaceHeight,
                             depths[k]) != 0)
      __builtin_trap();
  }
  if (CreateDrawingSurface(&ScreenSurface, windowDc, 13, 9, 24) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  SetUpOnce();
  const uint32_t length = static_cast<uint32_t>(size);
  int result = 0;
  for (DrawingSurface& surface : spriteAt)
    result = LoadBitmapToSurface(&surface, 0, 0, data, length);

  const size_t screenBytes = static_cast<size_t>(ScreenSurface.rowStride) * ScreenSurface.height;
  std::memset(ScreenSurface.pixels, 0xA5, screenBytes);
  const int screenResult = LoadBitmapToSurface(&ScreenSurface, 3, 2, data, length);
  if (screenResult != result || (result != 0 && result != -1)) __builtin_trap();
  if (screenResult == -1) {
    // A refused bitmap writes nothing.
    for (size_t i = 0; i < screenBytes; ++i)
      if (ScreenSurface.pixels[i] != 0xA5) __builtin_trap();
  }
  return 0;
}
