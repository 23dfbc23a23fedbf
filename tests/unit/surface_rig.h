// SPDX-License-Identifier: MIT
// A window on the in-memory display for tests that work on the saver's surfaces, and the release
// of whatever surfaces a test made.
#pragma once

#include "imaging/drawing_surface.h"
#include "platform/soft/soft_platform.h"

// The surfaces a test draws on, named as a saver run names its own three.
inline DrawingSurface ScreenSurface;
inline DrawingSurface WorkSurface;
inline DrawingSurface SpriteSurface;

struct SurfaceRig {
  PlatformWindow window = nullptr;
  PlatformDc windowDc = nullptr;
};

inline void OpenSurfaceRig(SurfaceRig* rig, int bitsPerPixel) {
  SoftResetPlatform();
  SoftSetDisplay(64, 48, bitsPerPixel);
  rig->window = SoftCreateWindow(0, 0, 64, 48);
  rig->windowDc = PlatformWindowDc(rig->window);
}

inline void CloseSurfaceRig(SurfaceRig* rig) {
  for (DrawingSurface* s : {&ScreenSurface, &WorkSurface, &SpriteSurface}) ReleaseSurfaceBitmap(s);
  for (DrawingSurface* s : {&ScreenSurface, &WorkSurface, &SpriteSurface}) ReleaseSurfaceDc(s);
  PlatformReleaseWindowDc(rig->window, rig->windowDc);
  SoftResetPlatform();
}
