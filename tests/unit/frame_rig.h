// A saver window on the in-memory display with all a frame needs (the surfaces, the built-in sprite
// sheet, a desktop picture) and no worker, for tests that draw frames themselves.
#pragma once

#include <cstdint>

#include "imaging/drawing_surface.h"
#include "imaging/load_bitmap.h"
#include "platform/soft/soft_saver_run.h"
#include "resources/sprite_sheet_data.h"
#include "shell/saver_lifecycle.h"

// `run` names the display (size, depth) and the window (full screen, or a preview's size); the
// command line says which. The screen shows a fixed pattern, which becomes the desktop picture.
// True when the saver made its surfaces.
inline bool OpenFrameRig(SoftSaverRun* run, const char* commandLine) {
  run->commandLine = commandLine;
  run->sprites = nullptr;  // no resource: the saver makes its surfaces and starts no worker
  OpenSoftDisplay(*run);
  int32_t stride = 0;
  uint8_t* screen = SoftScreenPixels(&stride);
  for (int32_t y = 0; y < run->screenHeight; ++y)
    for (int32_t x = 0; x < stride; ++x)
      screen[y * stride + x] = static_cast<uint8_t>(x * 5 ^ y * 3);
  if (StartSoftSaverRun(run) != 1 || WorkSurface.dc == nullptr) return false;
  uint32_t length = 0;
  const uint8_t* sheet = BuiltInSpriteSheet(&length);
  LoadBitmapToSurface(SpriteSurface.dc, 0, 0, sheet, length);
  PlatformCopyDesktopUnderWindow(run->window, ScreenSurface.dc, 0, 0, screenWidth, screenHeight);
  return true;
}
