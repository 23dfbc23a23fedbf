// The saver's window procedure: acquisition at window creation, repaint from the desktop
// picture, release at destruction; and the saver's own scan of the command line for its run mode.
#pragma once

#include <cstdint>

#include "imaging/unpack_resource.h"  // kDecodeBufferSize
#include "platform/platform.h"

struct DecodeBufferRecord {
  PlatformMemory memory;
  uint8_t* bytes;  // locked for the window's whole life
};

// The objects one saver window owns; made at creation, unchanged until destruction.
extern DecodeBufferRecord DecodeBuffer;
extern PlatformDc windowDc;
extern int32_t screenWidth;
extern int32_t screenHeight;

// Where the frames lie in the window, fixed at creation. In full screen the surfaces hold the
// primary monitor's area, or with every monitor chosen the smallest rectangle around them all.
constexpr int32_t kMostMonitors = 16;
struct MonitorLayout {
  int32_t count;                         // the monitors that get flakes: 1, or one each
  PlatformRect monitors[kMostMonitors];  // surface coordinates, the primary first
  int32_t windowX;                       // the window point where surface pixel 0,0 lies
  int32_t windowY;
};
extern MonitorLayout monitorLayout;

// kRunPreview (1) when the command line asks for the preview ("/p" or "/P"), kRunFullScreen (0)
// for "/s" or no match. Only the first 255 characters can hold the slash; the first match wins.
int ScanRunMode();

// Acts on creation, destruction and painting, then always returns the host's default result.
intptr_t ScreenSaverProc(PlatformWindow window, uint32_t message, uintptr_t wParam,
                         intptr_t lParam);
