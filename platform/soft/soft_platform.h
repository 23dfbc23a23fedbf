// SPDX-License-Identifier: MIT
// Controls of the in-memory platform, for the hosts built on it (headless render, X11) and for
// tests. The services themselves are the ones declared in platform/platform.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// Forgets every object, window, resource and setting of the in-memory platform. Objects still
// alive are freed; tests call this between cases.
void SoftResetPlatform();

// The display: its size and bits per pixel. The screen's pixels start all zero (black).
void SoftSetDisplay(int32_t width, int32_t height, int bitsPerPixel);
// The display's monitors, in screen coordinates, the primary first (PlatformScreenSize reports the
// primary's size), at most kMostMonitors. Each must lie on the screen. Without a call, or after
// SoftSetDisplay, the display is one monitor. 0, or -1 when refused (nothing changes then).
int SoftSetMonitors(const PlatformRect* monitors, int32_t count);
// The dots per inch the display reports for every monitor (96, the start, is 100 %), or with
// SoftSetMonitorDpi for the monitor `index` of SoftSetMonitors' list alone. Values outside
// 1..10000 are refused (-1), as is an index with no monitor.
int SoftSetDisplayDpi(int32_t dpi);
int SoftSetMonitorDpi(int32_t index, int32_t dpi);
// The screen's framebuffer, top-down, rows `*rowStride` bytes apart, in the display's format.
uint8_t* SoftScreenPixels(int32_t* rowStride);

// A window whose client area lies at (x, y) on the screen with the given size. Its framebuffer
// starts as a copy of the screen under it. `parent` makes it a child (a preview) of that window.
PlatformWindow SoftCreateWindow(int32_t x, int32_t y, int32_t width, int32_t height,
                                PlatformWindow parent = nullptr);
void SoftDestroyWindowRecord(PlatformWindow window);
// The room a host's memory leaves around a window's pixels, in pixels on each side.
struct SoftRoom {
  int32_t left, top, right, bottom;
};
// From now on the window's pixels live in `memory`, which the host owns and keeps until the window
// record goes: a host whose image of the window has the display's format lets the saver present
// straight into it. `memory` holds top + height + bottom rows, `rowStride` bytes apart, of at
// least left + width + right pixels in the display's format; the window's pixels lie `left`
// pixels in and `top` rows down, and what the window showed so far is copied there. Where the
// rows are as far apart as a section of that width has them, one section of exactly that size may
// be laid over the window (PlatformCreateSectionOverWindow with windowX = left, windowY = top): a
// saver composing its frames there presents them without a copy. 0, or -1 when refused (rows too
// short; nothing changes then).
int SoftUseWindowRoom(PlatformWindow window, uint8_t* memory, int32_t rowStride,
                      const SoftRoom& room);
const uint8_t* SoftWindowPixels(PlatformWindow window, int32_t* rowStride);
// How often the window was asked to be destroyed by the saver (PlatformDestroyWindow).
int SoftDestroyRequests(PlatformWindow window);
// Marks a rectangle of the window as needing paint; PlatformBeginPaint hands it out once.
void SoftInvalidate(PlatformWindow window, const PlatformRect& rect);

// A path written the Windows way (".\\Hopfall.ini"), as the platform's file services take it, in
// this system's form: both slashes separate.
std::string SoftLocalPath(const char* path);

// What is at the settings file's name, and so whether a run reads it.
enum SoftSettingsFileState {
  kSettingsFileRead,     // a settings file: read
  kSettingsFileMissing,  // nothing there (a dangling link included): the defaults
  kSettingsFileFolder,
  kSettingsFileFifo,
  kSettingsFileDevice,
  kSettingsFileSocket,
  kSettingsFileUnreadable,  // a file this process may not open, or whose reading failed
  kSettingsFileTooLarge,    // past kProfileFileMost bytes, as it says or as it reads
};
// Looks at `fileName` as the settings read does, never waiting on it: one of the states above, and
// in *error the system's error number for kSettingsFileUnreadable (else 0).
int SoftLookAtSettingsFile(const char* fileName, int* error);
// Why the file was not read, in a few words for a person; empty for kSettingsFileRead.
std::string SoftSettingsFileNote(int state, int error);

void SoftSetCommandLine(const char* commandLine);
// Bytes the platform reports as the resource `name` (copied); clears it when `bytes` is null.
void SoftSetResource(const char* name, const uint8_t* bytes, uint32_t length);

// Acquisitions (movable memory, its lock, window device contexts, bitmap sections, memory device
// contexts, resources, threads) are counted from 1; the n-th one from now fails. 0 disables.
void SoftFailAcquisition(int n);
int SoftAcquisitionCount();
// Objects acquired and not yet released: sections, memory and window device contexts, movable
// memory blocks, locks and threads.
int SoftLiveObjects();
// Every acquisition and release in order, as short words ("section#3", "delete-dc#4", ...).
const std::vector<std::string>& SoftEventLog();
int SoftDesktopRepaints();

// The clock. Real: the tick count and timer follow the steady clock and Sleep(1) waits out one
// tick of the Windows default timer (15.625 ms). Virtual: both start at `start` and advance only
// when the saver sleeps, by the same 15.625 ms per Sleep(1), so a run is a pure function of its
// inputs.
void SoftUseRealClock();
void SoftUseVirtualClock(uint32_t start);
// How long Sleep(1) lasts, on either clock: the Windows default tick (15625 us, the start) or a
// finer one, as under Wine or after a program raised the timer resolution. 0 restores the default.
void SoftSetSleepStep(uint32_t micros);
// One present: the window whose pixels just changed, those pixels (top-down, the window's size, in
// the display's format; the window's pixels are locked while the hook runs), and the rectangles
// this present changed, clipped to the window (the whole window when there were too many to list).
struct SoftPresent {
  PlatformWindow window;
  const uint8_t* pixels;
  int32_t rowStride;
  const PlatformRect* rects;
  int32_t count;
};
// Called on the drawing thread after every block copy into a window's device context (a present),
// with the `context` it was set with.
using SoftPresentHook = void (*)(void* context, const SoftPresent& present);
void SoftSetPresentHook(SoftPresentHook hook, void* context);

// Called on every Sleep(1), after the clock advanced; lets a host end a run at a chosen moment.
using SoftSleepHook = void (*)(void* context);
void SoftSetSleepHook(SoftSleepHook hook, void* context);
