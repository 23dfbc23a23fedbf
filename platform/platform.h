// SPDX-License-Identifier: MIT
// The one boundary between the saver and an operating system.
//
// The saver's code includes no system header: it calls these services on opaque handles. Each is
// implemented twice, by platform/win32 (GDI, kernel, multimedia timer, private-profile functions)
// and by platform/soft (the same work in plain memory, with the Windows behaviour the saver relies
// on). Which one a program gets is decided by what it links.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformWindowTag;
struct PlatformDcTag;
struct PlatformBitmapTag;
struct PlatformThreadTag;
struct PlatformMemoryTag;
using PlatformWindow = PlatformWindowTag*;
using PlatformDc = PlatformDcTag*;
using PlatformBitmap = PlatformBitmapTag*;
using PlatformThread = PlatformThreadTag*;
using PlatformMemory = PlatformMemoryTag*;

// The 40-byte bitmap information header, field for field as Windows lays it out.
struct BitmapInfoHeader {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;
  uint32_t clrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "the header is 40 bytes on every platform");

struct PlatformRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// The most monitors the saver lays out, on every system.
constexpr int32_t kMostMonitors = 16;

// Window messages the saver acts on; the values are Windows' own so the win32 host passes them
// through untouched.
constexpr uint32_t kMessageCreate = 0x0001;
constexpr uint32_t kMessageDestroy = 0x0002;
constexpr uint32_t kMessagePaint = 0x000F;
// What the creation message's lParam points to: its first field is what the window's creator
// passed for the window procedure (Windows' CREATESTRUCT begins the same way). Null: nothing.
struct PlatformCreateInfo {
  const void* createParams;
};

// --- Graphics --------------------------------------------------------------------------------
// A device-independent bitmap section described by `header`, compatible with `dc`; its pixels
// (all zero) are returned through `pixels`. Null on failure.
PlatformBitmap PlatformCreateSection(PlatformDc dc, const BitmapInfoHeader* header, void** pixels);
// A section like the one above whose rows are the window's own pixels: its pixel
// (windowX, windowY) is the client area's (0, 0), so a block copy from it to the window at the
// matching place has nothing to copy. The rest of it (all zero) lies around the window. Null
// where the platform cannot lay a section over the window (GDI windows never can); the caller
// then makes an ordinary section.
PlatformBitmap PlatformCreateSectionOverWindow(PlatformDc windowDc, const BitmapInfoHeader* header,
                                               int32_t windowX, int32_t windowY, void** pixels);
// Finishes whatever drawing the system holds back for this thread (GDI batches calls), so the
// bits of a section may be read or written directly.
void PlatformFlushDrawing();
// A memory device context compatible with `dc`. Null on failure.
PlatformDc PlatformCreateMemoryDc(PlatformDc dc);
// Selects `bitmap` into `dc`; returns the bitmap it replaces (null on failure).
PlatformBitmap PlatformSelectBitmap(PlatformDc dc, PlatformBitmap bitmap);
void PlatformDeleteBitmap(PlatformBitmap bitmap);
void PlatformDeleteDc(PlatformDc dc);
// The window's own (private) device context, and its release.
PlatformDc PlatformWindowDc(PlatformWindow window);
void PlatformReleaseWindowDc(PlatformWindow window, PlatformDc dc);
// Bits per pixel of the device behind `dc` (BITSPIXEL).
int PlatformBitsPerPixel(PlatformDc dc);
// Plain block copy (SRCCOPY) and black fill (BLACKNESS), both clipped to the surfaces involved.
// Return 1 when done, 0 when refused.
int PlatformCopyBlock(PlatformDc target, int32_t x, int32_t y, int32_t width, int32_t height,
                      PlatformDc source, int32_t sourceX, int32_t sourceY);
int PlatformFillBlack(PlatformDc target, int32_t x, int32_t y, int32_t width, int32_t height);
// Several block copies in one call, each rectangle given in the target and read from the source
// `sourceX`, `sourceY` further on: how a frame reaches the window when only parts of it changed.
// Clipped like PlatformCopyBlock. 1 when done, 0 when refused.
int PlatformCopyBlocks(PlatformDc target, const PlatformRect* rects, int32_t count,
                       PlatformDc source, int32_t sourceX, int32_t sourceY);
// Copies width x height pixels of what the screen shows under the window, starting at the point
// (x, y) of its client area, into `target` at 0,0: the desktop picture, taken before the window is
// painted. (A window's own device context reads black before its first paint on some systems.)
int PlatformCopyDesktopUnderWindow(PlatformWindow window, PlatformDc target, int32_t x, int32_t y,
                                   int32_t width, int32_t height);
// Painting: the paint device context and the rectangle to repaint; null when nothing to paint.
PlatformDc PlatformBeginPaint(PlatformWindow window, PlatformRect* rect);
void PlatformEndPaint(PlatformWindow window);
// The primary screen's size in pixels.
void PlatformScreenSize(int32_t* width, int32_t* height);
// The monitors the window lies over, each cut to its client area, in client coordinates, the
// primary first; at most `most`. With `dpis`, each one's dots per inch too (96 at 100 %, 96 where
// the system cannot tell). 0 when the system cannot tell the monitors.
int32_t PlatformMonitors(PlatformWindow window, PlatformRect* rects, int32_t* dpis, int32_t most);
// The dots per inch of the monitor the window shows on: 96 at 100 %, and where the system cannot
// tell.
int32_t PlatformWindowDpi(PlatformWindow window);
int PlatformClientRect(PlatformWindow window, PlatformRect* rect);
// Asks the whole desktop and all its children to repaint.
void PlatformRepaintDesktop();
void PlatformInitCommonControls();
void PlatformDestroyWindow(PlatformWindow window);
// One pointer a window carries for its window procedure (null until set): how the procedure finds
// the state it made at creation on every later message.
void PlatformSetWindowData(PlatformWindow window, void* data);
void* PlatformWindowData(PlatformWindow window);

// --- Time ------------------------------------------------------------------------------------
uint32_t PlatformTickCount();  // milliseconds since start, the seed
uint32_t PlatformTimerMs();    // the multimedia millisecond timer, for pacing
void PlatformSleep1();         // Sleep(1)

// --- Threads ---------------------------------------------------------------------------------
using PlatformThreadEntry = uint32_t (*)(void* context);
PlatformThread PlatformStartThread(PlatformThreadEntry entry, void* context);
void PlatformJoinThread(PlatformThread thread);  // waits for the end, then lets the handle go

// --- Memory ----------------------------------------------------------------------------------
// Movable global memory (GMEM_MOVEABLE), locked for use.
PlatformMemory PlatformAllocMovable(size_t bytes);
void* PlatformLockMemory(PlatformMemory memory);
void PlatformUnlockMemory(PlatformMemory memory);
void PlatformFreeMemory(PlatformMemory memory);

// --- Resources -------------------------------------------------------------------------------
// The bytes of the program's RT_RCDATA resource `name`, found, loaded and locked for the life of
// the process. Null when any of the three fails.
const uint8_t* PlatformResourceBytes(const char* name, uint32_t* length);

// --- Private-profile (INI) files ---------------------------------------------------------------
// Only a regular file of at most kProfileFileMost bytes is a settings file: a folder, FIFO or
// device at its name, or a larger file, reads as no file and cannot be written. Finding that out
// never waits on it, and nothing past the limit is ever read (a file may say it holds less than it
// gives). Every worst case of the limit is read in a few milliseconds natively and in about a
// third of 100 ms by Windows' own functions under Wine (at twice the limit it took up to 78 ms);
// a real settings file holds a few hundred bytes.
constexpr uint32_t kProfileFileMost = 32768;
// The most keys one call reads or writes.
constexpr int32_t kProfileKeysMost = 8;
// GetPrivateProfileIntA for `count` different keys of `section`: values[i] is the decimal number
// the value text of keys[i] begins with, or defaults[i]. The file is read once where the system
// allows it.
void PlatformProfileInts(const char* section, const char* const* keys, const int32_t* defaults,
                         int32_t* values, int32_t count, const char* fileName);
// WritePrivateProfileStringA for `count` different keys of `section`, as one change, into the file
// the name leads to: a link stays a link and its target takes the text, and the file keeps its
// links, permissions and owner. 1 when written; 0 when not, and kProfileTooLarge when the file
// holds, or the new text would hold, more than kProfileFileMost bytes: then nothing is written,
// and the file is as it was.
constexpr int kProfileTooLarge = 2;
int PlatformProfileWriteStrings(const char* section, const char* const* keys,
                                const char* const* values, int32_t count, const char* fileName);

// --- Files -----------------------------------------------------------------------------------
// Paths are written the Windows way; on other systems both slashes separate.
// 1 when something (a file or a folder) exists at `path`.
int PlatformPathExists(const char* path);
// 1 when what is at `path` is taken as the settings file instead of the user's own: on Windows
// anything the system shows there; elsewhere a regular file, through links, so that a folder, a
// FIFO, a device or a dangling link left in a working folder does not hide the user's file.
int PlatformSettingsFileAt(const char* path);
// The path of `name` in the folder where the program keeps the user's own files (on Windows
// %APPDATA%\Hopfall), into `path` (`size` bytes). With `makeFolder` the folder is made when
// missing. 0, or -1 when there is no such folder or the path does not fit.
int PlatformUserDataFile(const char* name, char* path, size_t size, int makeFolder);

// --- Process ---------------------------------------------------------------------------------
// The command line as the system reports it, the program's own path and name included.
const char* PlatformCommandLine();

// --- Host ------------------------------------------------------------------------------------
// The host's default handling of a saver window's messages (closing on input and the like).
intptr_t DefScreenSaverProc(PlatformWindow window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam);
