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

// kRunPreview (1) when the command line asks for the preview ("/p" or "/P"), kRunFullScreen (0)
// for "/s" or no match. Only the first 255 characters can hold the slash; the first match wins.
int ScanRunMode();

// Acts on creation, destruction and painting, then always returns the host's default result.
intptr_t ScreenSaverProc(PlatformWindow window, uint32_t message, uintptr_t wParam,
                         intptr_t lParam);
