// SPDX-License-Identifier: MIT
// One saver run on the in-memory display, as every host of the in-memory platform drives it
// (`hopfall render`, the desktop hosts, the tests and benchmarks): the display, the saver's window,
// its command line, sprite sheet, clock and present hook, then creation and destruction.
//
// The steps keep the order the saver relies on: the resource and the command line are in place
// before creation reads them, the present hook before the first frame, and the hook is cleared
// only after destruction has joined the worker.
#pragma once

#include <cstdint>

#include "platform/soft/soft_platform.h"
#include "settings/saver_settings.h"
#include "shell/saver_launch.h"

struct SoftSaverRun {
  int32_t screenWidth;
  int32_t screenHeight;
  int bitsPerPixel;
  // The display's monitors in screen coordinates, the primary first (SoftSetMonitors); none: one.
  const PlatformRect* monitors;
  int32_t monitorCount;
  // 0: the saver's window covers the screen. Otherwise the window is a preview child of this
  // size, centred in a parent window that covers the screen.
  int32_t previewWidth;
  int32_t previewHeight;
  const char* commandLine;  // what the platform reports as the process's command line
  const uint8_t* sprites;   // the bytes of the resource DATA001; null: there is none
  uint32_t spritesLength;
  bool virtualClock;  // false: the real clock
  uint32_t clockStart;
  SoftPresentHook presentHook;  // null: none
  void* presentContext;         // handed to the hook
  // The host's choices over the settings file for this run; null: the file's alone.
  const SettingOverrides* settingOverrides;
  // A host that resolved the run itself hands it over as values (SaverLaunch): its mode
  // (kRunModeFromCommandLine: the command line's), its settings (null: the file's under
  // settingOverrides), and the sprite scale of each monitor the platform lists (the display's
  // first where it lists none; none given: each one's DPI decides).
  int32_t runMode = kRunModeFromCommandLine;
  const SaverSettings* settings = nullptr;
  const int32_t* monitorScales = nullptr;
  int32_t monitorScaleCount = 0;
  // Memory for the full-screen window's pixels with the room the saver's work surface takes
  // around them (SaverWindowRoomStride x SaverWindowRoomRows bytes, the caller's): the saver then
  // composes its frames in the window's own pixels. Null: the platform keeps the window's pixels.
  uint8_t* windowRoom;
  // Made by OpenSoftSaverWindow.
  PlatformWindow parent;  // the preview's parent, or null
  PlatformWindow window;
};

// The room around a full-screen window's pixels that the saver's work surface takes (for
// SoftUseWindowRoom), and the size of memory holding a window of width x height with that room.
SoftRoom SaverWindowRoom();
int32_t SaverWindowRoomStride(int32_t width, int bitsPerPixel);
int32_t SaverWindowRoomRows(int32_t height);

// A fresh platform with the run's display and its monitors. Its screen is black until the host puts
// its desktop picture into SoftScreenPixels, which it does before the window opens over it.
void OpenSoftDisplay(const SoftSaverRun& run);
// The resource, command line, clock and present hook in place, and the saver's window made (its
// pixels start as the screen under it, in `windowRoom` when given). 0, or -1 when a window cannot
// be made or the room is refused.
int OpenSoftSaverWindow(SoftSaverRun* run);
// Sends the window its creation. 1 when the saver runs; 0 when it destroyed its window at once
// (its worker could not start).
int CreateSoftSaver(const SoftSaverRun& run);
// OpenSoftSaverWindow and CreateSoftSaver: 1 when the saver runs, 0 when it does not, -1 when
// there is no window.
int StartSoftSaverRun(SoftSaverRun* run);
// Sends the window its destruction, which stops and joins the worker, then clears the present
// hook and forgets the run's windows.
void FinishSoftSaverRun(const SoftSaverRun& run);
