// SPDX-License-Identifier: MIT
// The state of one saver run: made when the saver window is created, released when it goes. The
// window procedure finds it through the window; the worker is handed it when it starts. Nothing of
// a run outlives its window, and two windows would be two runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "animation/flake_model.h"
#include "imaging/drawing_surface.h"
#include "platform/platform.h"
#include "settings/saver_settings.h"

struct DecodeBufferRecord {
  PlatformMemory memory;
  uint8_t* bytes;  // locked for the window's whole life
};

// Where the frames lie in the window, fixed at creation. In full screen the surfaces hold the
// primary monitor's area, or with every monitor chosen the smallest rectangle around them all.
struct MonitorLayout {
  int32_t count;                         // the monitors that get flakes: 1, or one each
  PlatformRect monitors[kMostMonitors];  // surface coordinates, the primary first
  int32_t scales[kMostMonitors];         // each one's sprite scale (the preview's: the first)
  int32_t windowX;                       // the window point where surface pixel 0,0 lies
  int32_t windowY;
};

// What changes from one frame to the next is only where flakes were and are: the background is
// restored under the cells the last frame drew, and the window is given only those cells and this
// frame's. Fixed tables: nothing is allocated per frame.
struct FrameDamage {
  PlatformRect drawn[kMaxFlakes];    // the last frame's cells, WorkSurface coordinates, clipped
  PlatformRect drawing[kMaxFlakes];  // this frame's, as they are composed
  int32_t drawnCount;
  int32_t drawingCount;
  bool restoreWhole;  // the first frame restores the whole field
  bool presentWhole;  // the first frame, and the one after the window was painted over
  // The flakes by the top of this frame's cell: restores and presents go down the surfaces
  // rather than all over them (the order of copies does not change what they give).
  int16_t byTop[kMaxFlakes];
  int32_t byTopCount;
};

struct SaverRun {
  // Made at creation on the window thread, complete before the worker starts and not written
  // again until it has ended.
  SaverSettings saverSettings;
  DecodeBufferRecord DecodeBuffer;
  PlatformWindow window;  // the saver window, whose device context windowDc is
  PlatformDc windowDc;
  int32_t screenWidth;  // the surfaces' area: the primary screen, or every monitor's
  int32_t screenHeight;
  MonitorLayout monitorLayout;
  // The sprite scale of each of the platform's monitors (in its order; the display's where it
  // lists none) as the host that launched the run knows it, for a SCALE of "from the display";
  // none given: each monitor's DPI decides.
  int32_t hostScales[kMostMonitors];
  int32_t hostScaleCount;
  DrawingSurface ScreenSurface;  // the desktop picture, screen width x (height + 1)
  DrawingSurface WorkSurface;    // the frame being composed, (width + 64) x (height + 65)
  DrawingSurface SpriteSurface;  // the sprite sheet and the scratch cell, 1920 x 1081
  // The sheet's cells enlarged for each scale the layout uses above 1 (index: the scale), made
  // once when the sheet is loaded.
  DrawingSurface scaledSheets[kMostScale + 1];
  // Where each kind's mask at each fade level is not zero, in cell coordinates: a blend leaves the
  // rest of the cell as it is, so only this part is drawn, restored and presented. Measured when
  // the sheet is loaded; until then every cell is whole.
  PlatformRect cellBounds[kFlakeKinds][kMaxFadeLevel + 1];
  bool cellBoundsKnown;
  PlatformThread workerThread;

  // Across the threads: set by the window thread, read by the worker.
  std::atomic<bool> stopRequested;
  // Something else painted the window (a paint message repaints it from the desktop picture): the
  // worker's next present covers the whole window again.
  std::atomic<bool> wholePresentRequested;

  // The worker's alone, in fixed tables: nothing is allocated once it runs. A field per monitor
  // that gets flakes, the primary's (the only one unless every monitor is chosen) first.
  FlakeField flakeFields[kMostMonitors];
  FrameDamage frameDamages[kMostMonitors];
  // The rectangles of one present, window coordinates: the last and this frame's cells of every
  // field, or each field's whole area.
  PlatformRect presentRects[kMostMonitors * 2 * kMaxFlakes];
};
