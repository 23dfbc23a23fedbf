// SPDX-License-Identifier: MIT
// The platform services on Windows: GDI, kernel, multimedia timer, private-profile functions.
// Each service is the system's own call, taken as it is: clipping, the INI format and timing are
// Windows'. The host services (the entry point, the window class, the message loop and
// DefScreenSaverProc) live in win32_host.cpp.
#include <windows.h>
// windows.h first: the others build on its types.
#include <commctrl.h>
#include <mmsystem.h>
#include <shlobj.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/win32_host.h"

static_assert(sizeof(BitmapInfoHeader) == sizeof(BITMAPINFOHEADER), "same header layout");

namespace {

// GDI device contexts belong to one thread at a time. The worker presents on the window's own
// device context while the window thread may repaint through the same one (a class with a private
// device context hands out one per window), so every use of a window's device context is
// serialised here. Memory device contexts are each used by one thread and need no lock.
CRITICAL_SECTION windowDcLock;
struct LockInit {
  LockInit() { InitializeCriticalSection(&windowDcLock); }
} lockInit;

bool IsWindowDc(HDC dc) {
  return GetObjectType(dc) != OBJ_MEMDC;
}

struct WindowDcGuard {
  explicit WindowDcGuard(bool take) : taken(take) {
    if (taken) EnterCriticalSection(&windowDcLock);
  }
  ~WindowDcGuard() {
    if (taken) LeaveCriticalSection(&windowDcLock);
  }
  bool taken;
};

HDC Dc(PlatformDc dc) {
  return reinterpret_cast<HDC>(dc);
}
HWND Window(PlatformWindow window) {
  return reinterpret_cast<HWND>(window);
}

PAINTSTRUCT paint;  // the window thread paints one window at a time

// The entry and its context, made by the starting thread and freed by the started one.
struct ThreadStart {
  PlatformThreadEntry entry;
  void* context;
};

DWORD WINAPI ThreadTrampoline(LPVOID parameter) {
  const ThreadStart start = *static_cast<ThreadStart*>(parameter);
  delete static_cast<ThreadStart*>(parameter);
  return start.entry(start.context);
}

// The creation message's lParam is a CREATESTRUCT, which begins with what CreateWindowEx's
// creator passed: the saver reads it as a PlatformCreateInfo.
static_assert(offsetof(CREATESTRUCTA, lpCreateParams) == offsetof(PlatformCreateInfo, createParams),
              "the creation parameters lie where the saver looks for them");

}  // namespace

// --- Graphics ------------------------------------------------------------------------------------

PlatformBitmap PlatformCreateSection(PlatformDc dc, const BitmapInfoHeader* header, void** pixels) {
  HBITMAP bitmap = CreateDIBSection(Dc(dc), reinterpret_cast<const BITMAPINFO*>(header),
                                    DIB_RGB_COLORS, pixels, nullptr, 0);
  return reinterpret_cast<PlatformBitmap>(bitmap);
}

PlatformBitmap PlatformCreateSectionOverWindow(PlatformDc, const BitmapInfoHeader*, int32_t,
                                               int32_t, void** pixels) {
  // A window's pixels belong to the display driver: frames are copied onto it.
  *pixels = nullptr;
  return nullptr;
}

void PlatformFlushDrawing() {
  GdiFlush();
}

PlatformDc PlatformCreateMemoryDc(PlatformDc dc) {
  return reinterpret_cast<PlatformDc>(CreateCompatibleDC(Dc(dc)));
}

PlatformBitmap PlatformSelectBitmap(PlatformDc dc, PlatformBitmap bitmap) {
  return reinterpret_cast<PlatformBitmap>(SelectObject(Dc(dc), reinterpret_cast<HGDIOBJ>(bitmap)));
}

void PlatformDeleteBitmap(PlatformBitmap bitmap) {
  DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
}

void PlatformDeleteDc(PlatformDc dc) {
  DeleteDC(Dc(dc));
}

PlatformDc PlatformWindowDc(PlatformWindow window) {
  return reinterpret_cast<PlatformDc>(GetDC(Window(window)));
}

void PlatformReleaseWindowDc(PlatformWindow window, PlatformDc dc) {
  ReleaseDC(Window(window), Dc(dc));
}

int PlatformBitsPerPixel(PlatformDc dc) {
  return GetDeviceCaps(Dc(dc), BITSPIXEL);
}

int PlatformCopyBlock(PlatformDc target, int32_t x, int32_t y, int32_t width, int32_t height,
                      PlatformDc source, int32_t sourceX, int32_t sourceY) {
  WindowDcGuard guard(IsWindowDc(Dc(target)) || IsWindowDc(Dc(source)));
  return BitBlt(Dc(target), x, y, width, height, Dc(source), sourceX, sourceY, SRCCOPY) ? 1 : 0;
}

int PlatformCopyBlocks(PlatformDc target, const PlatformRect* rects, int32_t count,
                       PlatformDc source, int32_t sourceX, int32_t sourceY) {
  WindowDcGuard guard(IsWindowDc(Dc(target)) || IsWindowDc(Dc(source)));
  BOOL done = TRUE;
  for (int32_t i = 0; i < count; ++i) {
    const PlatformRect& r = rects[i];
    done &= BitBlt(Dc(target), r.left, r.top, r.right - r.left, r.bottom - r.top, Dc(source),
                   r.left + sourceX, r.top + sourceY, SRCCOPY);
  }
  return done ? 1 : 0;
}

int PlatformFillBlack(PlatformDc target, int32_t x, int32_t y, int32_t width, int32_t height) {
  WindowDcGuard guard(IsWindowDc(Dc(target)));
  return BitBlt(Dc(target), x, y, width, height, nullptr, 0, 0, BLACKNESS) ? 1 : 0;
}

int PlatformCopyDesktopUnderWindow(PlatformWindow window, PlatformDc target, int32_t x, int32_t y,
                                   int32_t width, int32_t height) {
  // The screen's device context, not the window's: before its first paint a window's own device
  // context may read black instead of what lies under it.
  POINT origin{x, y};
  ClientToScreen(Window(window), &origin);
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return 0;
  BOOL done = BitBlt(Dc(target), 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
  ReleaseDC(nullptr, screen);
  return done ? 1 : 0;
}

PlatformDc PlatformBeginPaint(PlatformWindow window, PlatformRect* rect) {
  EnterCriticalSection(&windowDcLock);
  HDC dc = BeginPaint(Window(window), &paint);
  rect->left = paint.rcPaint.left;
  rect->top = paint.rcPaint.top;
  rect->right = paint.rcPaint.right;
  rect->bottom = paint.rcPaint.bottom;
  if (dc == nullptr) LeaveCriticalSection(&windowDcLock);
  return reinterpret_cast<PlatformDc>(dc);
}

void PlatformEndPaint(PlatformWindow window) {
  EndPaint(Window(window), &paint);
  LeaveCriticalSection(&windowDcLock);
}

void PlatformScreenSize(int32_t* width, int32_t* height) {
  *width = GetSystemMetrics(SM_CXSCREEN);
  *height = GetSystemMetrics(SM_CYSCREEN);
}

namespace {

struct MonitorList {
  HWND window;
  RECT client;  // the client area in virtual-screen coordinates
  PlatformRect* rects;
  int32_t* dpis;  // may be null
  int32_t most;
  int32_t count;
  bool primaryFound;
};

// A monitor's dots per inch as a per-monitor aware program sees them. GetDpiForMonitor arrived
// with Windows 8.1 (shcore.dll): asked for by name, so the saver still starts on older systems,
// where the screen's one DPI serves every monitor.
int32_t MonitorDpi(HMONITOR monitor) {
  using GetDpiForMonitorCall = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto getDpiForMonitor = [] {
    HMODULE shcore = LoadLibraryA("shcore.dll");
    return shcore != nullptr ? reinterpret_cast<GetDpiForMonitorCall>(reinterpret_cast<void*>(
                                   GetProcAddress(shcore, "GetDpiForMonitor")))
                             : nullptr;
  }();
  UINT x = 0, y = 0;
  constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
  if (getDpiForMonitor != nullptr && monitor != nullptr &&
      SUCCEEDED(getDpiForMonitor(monitor, kEffectiveDpi, &x, &y)) && x > 0)
    return static_cast<int32_t>(x);
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* list = reinterpret_cast<MonitorList*>(data);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(monitor, &info)) return TRUE;
  RECT part;
  if (!IntersectRect(&part, &info.rcMonitor, &list->client)) return TRUE;
  const PlatformRect r{part.left - list->client.left, part.top - list->client.top,
                       part.right - list->client.left, part.bottom - list->client.top};
  const bool primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  const int32_t dpi = list->dpis != nullptr ? MonitorDpi(monitor) : 0;
  if (primary && !list->primaryFound) {
    // The primary goes first: the others move up one place (the last may fall off the end).
    const int32_t kept = list->count < list->most ? list->count : list->most - 1;
    for (int32_t i = kept; i > 0; --i) {
      list->rects[i] = list->rects[i - 1];
      if (list->dpis != nullptr) list->dpis[i] = list->dpis[i - 1];
    }
    list->rects[0] = r;
    if (list->dpis != nullptr) list->dpis[0] = dpi;
    list->count = kept + 1;
    list->primaryFound = true;
  } else if (list->count < list->most) {
    if (list->dpis != nullptr) list->dpis[list->count] = dpi;
    list->rects[list->count++] = r;
  }
  return TRUE;
}

}  // namespace

int32_t PlatformMonitors(PlatformWindow window, PlatformRect* rects, int32_t* dpis, int32_t most) {
  if (most <= 0) return 0;
  MonitorList list{Window(window), {}, rects, dpis, most, 0, false};
  POINT origin{0, 0};
  if (!GetClientRect(list.window, &list.client) || !ClientToScreen(list.window, &origin)) return 0;
  OffsetRect(&list.client, origin.x, origin.y);
  if (!EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&list))) return 0;
  return list.count;
}

int32_t PlatformWindowDpi(PlatformWindow window) {
  return MonitorDpi(MonitorFromWindow(Window(window), MONITOR_DEFAULTTOPRIMARY));
}

int PlatformClientRect(PlatformWindow window, PlatformRect* rect) {
  RECT r;
  if (!GetClientRect(Window(window), &r)) return 0;
  *rect = PlatformRect{r.left, r.top, r.right, r.bottom};
  return 1;
}

void PlatformRepaintDesktop() {
  RedrawWindow(GetDesktopWindow(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void PlatformInitCommonControls() {
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
}

void PlatformDestroyWindow(PlatformWindow window) {
  DestroyWindow(Window(window));
}

void PlatformSetWindowData(PlatformWindow window, void* data) {
  SetWindowLongPtrA(Window(window), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
}

void* PlatformWindowData(PlatformWindow window) {
  return reinterpret_cast<void*>(GetWindowLongPtrA(Window(window), GWLP_USERDATA));
}

// --- Time ----------------------------------------------------------------------------------------

uint32_t PlatformTickCount() {
  return GetTickCount();
}

uint32_t PlatformTimerMs() {
  return timeGetTime();
}

// The same wait as Sleep(1) on Windows, but one in which Wine pushes what this thread drew on a
// window out to the X server: with Sleep, a worker that never waits for messages reached the
// screen about 16 times a second under Wine though it presented 64 frames.
void PlatformSleep1() {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
}

// --- Threads -------------------------------------------------------------------------------------

PlatformThread PlatformStartThread(PlatformThreadEntry entry, void* context) {
  auto* start = new (std::nothrow) ThreadStart{entry, context};
  if (start == nullptr) return nullptr;
  HANDLE thread = CreateThread(nullptr, 0, ThreadTrampoline, start, 0, nullptr);
  if (thread == nullptr) delete start;
  return reinterpret_cast<PlatformThread>(thread);
}

void PlatformJoinThread(PlatformThread thread) {
  HANDLE handle = reinterpret_cast<HANDLE>(thread);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
}

// --- Memory --------------------------------------------------------------------------------------

PlatformMemory PlatformAllocMovable(size_t bytes) {
  return reinterpret_cast<PlatformMemory>(GlobalAlloc(GMEM_MOVEABLE, bytes));
}

void* PlatformLockMemory(PlatformMemory memory) {
  return GlobalLock(reinterpret_cast<HGLOBAL>(memory));
}

void PlatformUnlockMemory(PlatformMemory memory) {
  GlobalUnlock(reinterpret_cast<HGLOBAL>(memory));
}

void PlatformFreeMemory(PlatformMemory memory) {
  GlobalFree(reinterpret_cast<HGLOBAL>(memory));
}

// --- Resources -----------------------------------------------------------------------------------

const uint8_t* PlatformResourceBytes(const char* name, uint32_t* length) {
  *length = 0;
  HINSTANCE instance = HostInstance();
  HRSRC found = FindResourceA(instance, name, MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (found == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(instance, found);
  if (loaded == nullptr) return nullptr;
  const void* bytes = LockResource(loaded);
  if (bytes == nullptr) return nullptr;
  *length = SizeofResource(instance, found);
  return static_cast<const uint8_t*>(bytes);
}

// --- Private-profile (INI) files -----------------------------------------------------------------
// The system's functions read and write the file, but only once it is known to be one, and small
// enough: with a folder, a FIFO or a device at its name they fail oddly or, under Wine, take a
// FIFO for a file and report text written into it as saved; and they read a whole file into
// memory at once, however large. Asking what is there never waits: the attributes and the size
// come from the folder, and an open for no access reads nothing. A name without a folder part the
// system looks up in the Windows folder, not here: it is read unchecked, and never written.

namespace {

bool HasFolderPart(const char* fileName) {
  return std::strpbrk(fileName, "\\/:") != nullptr;
}

// True when something other than a settings file is at the name: a folder, a device, a FIFO, or a
// file larger than kProfileFileMost bytes (then *tooLarge). *attributes are the file's, when there
// is one.
bool IsNoSettingsFile(const char* fileName, DWORD* attributes, bool* tooLarge) {
  *attributes = INVALID_FILE_ATTRIBUTES;
  *tooLarge = false;
  if (!HasFolderPart(fileName)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(fileName, GetFileExInfoStandard, &data)) {
    // Wine has no attributes to give for a FIFO or a device: it fails with another error.
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }
  *attributes = data.dwFileAttributes;
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return true;
  *tooLarge = data.nFileSizeHigh != 0 || data.nFileSizeLow > kProfileFileMost;
  if (*tooLarge) return true;
  HANDLE file = CreateFileA(fileName, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;  // gone again: the system's call decides
  const DWORD type = GetFileType(file);
  CloseHandle(file);
  return type != FILE_TYPE_DISK;
}

// A list the profile functions give, each item ending in a zero, into `items`. False when it did
// not fit: room is made for the largest file the limit lets be written, read back twice over.
template <typename Call>
bool ReadProfileList(Call call, std::vector<std::string>* items) {
  std::vector<char> buffer(4 * size_t{kProfileFileMost});
  const DWORD size = static_cast<DWORD>(buffer.size());
  const DWORD length = call(buffer.data(), size);
  if (length >= size - 2) return false;
  items->clear();
  for (DWORD at = 0; at < length;) {
    const std::string item(buffer.data() + at);
    at += static_cast<DWORD>(item.size()) + 1;
    items->push_back(item);
  }
  return true;
}

bool SectionNames(const char* fileName, std::vector<std::string>* names) {
  return ReadProfileList(
      [fileName](char* buffer, DWORD size) {
        return GetPrivateProfileSectionNamesA(buffer, size, fileName);
      },
      names);
}

// The first section of the name: its lines, "name=value" or a name alone.
bool SectionEntries(const char* fileName, const std::string& section,
                    std::vector<std::string>* entries) {
  return ReadProfileList(
      [fileName, &section](char* buffer, DWORD size) {
        return GetPrivateProfileSectionA(section.c_str(), buffer, size, fileName);
      },
      entries);
}

bool SameName(const std::string& a, const char* b) {
  return lstrcmpiA(a.c_str(), b) == 0;
}

// The section's lines as the writes leave them: a key's line gets the new value under the name as
// it stands, a missing key comes at the end.
void PutKeys(const char* const* keys, const char* const* values, int32_t count,
             std::vector<std::string>* entries) {
  for (int32_t i = 0; i < count; ++i) {
    bool found = false;
    for (std::string& entry : *entries) {
      const std::string name = entry.substr(0, entry.find('='));
      if (SameName(name, keys[i])) {
        entry = name + "=" + values[i];
        found = true;
        break;
      }
    }
    if (!found) entries->push_back(std::string(keys[i]) + "=" + values[i]);
  }
}

// What the writes of the keys make of a file, as the system lists it: its section names and the
// lines of its last section. Taken from the file before the writes (a missing file when `existed`
// is false).
struct ExpectedLists {
  std::vector<std::string> names;
  std::string last;
  std::vector<std::string> lastEntries;
};

bool ExpectLists(const char* fileName, bool existed, const char* section, const char* const* keys,
                 const char* const* values, int32_t count, ExpectedLists* expected) {
  if (existed && !SectionNames(fileName, &expected->names)) return false;
  bool hasSection = false;
  for (const std::string& name : expected->names)
    hasSection = hasSection || SameName(name, section);
  if (!hasSection) expected->names.push_back(section);
  expected->last = expected->names.back();
  if (existed && !SectionEntries(fileName, expected->last, &expected->lastEntries)) return false;
  if (SameName(expected->last, section)) PutKeys(keys, values, count, &expected->lastEntries);
  return true;
}

// Whether the file, as the system reads it now, holds what was expected of the writes. Under Wine
// the profile functions report a write that a full disk or a file size limit cut short as done:
// such a file has lost its last sections, or the end of the last one it kept. (What a cut could
// take unseen: comment lines, which the system does not list, and the lines of a second section of
// the saver's name at the end, which it does not read.)
bool HoldsTheLists(const char* fileName, const ExpectedLists& expected) {
  std::vector<std::string> names, entries;
  return SectionNames(fileName, &names) && names == expected.names &&
         SectionEntries(fileName, expected.last, &entries) && entries == expected.lastEntries;
}

// 1 within the limit, 0 past it, -1 when the size cannot be had.
int WithinTheLimit(const char* fileName) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(fileName, GetFileExInfoStandard, &data)) return -1;
  return data.nFileSizeHigh == 0 && data.nFileSizeLow <= kProfileFileMost ? 1 : 0;
}

// The file the name leads to, as the system names it for an open handle: the target of a link or
// a junction (under Wine the target of a Unix link, which a Windows program sees as a plain file
// by any other call). False when the file cannot be opened or the name does not fit.
bool FinalPath(const char* fileName, std::string* path) {
  HANDLE file = CreateFileA(fileName, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[MAX_PATH + 16];
  const DWORD length = GetFinalPathNameByHandleA(file, buffer, sizeof buffer, 0);
  CloseHandle(file);
  if (length == 0 || length >= sizeof buffer) return false;
  std::string final(buffer, length);
  // The system gives it with the long-name prefix, which the profile functions do not take.
  if (final.rfind("\\\\?\\UNC\\", 0) == 0) {
    final = "\\\\" + final.substr(8);
  } else if (final.rfind("\\\\?\\", 0) == 0) {
    final = final.substr(4);
  }
  if (final.size() >= MAX_PATH) return false;
  *path = final;
  return true;
}

// The whole file, at most kProfileFileMost bytes of it: false when it cannot be read, or gives
// more (then *tooLarge).
bool ReadBytes(const char* fileName, std::string* bytes, bool* tooLarge) {
  HANDLE file =
      CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<char> buffer(kProfileFileMost + 1);
  DWORD held = 0;
  bool ok = true;
  while (held < buffer.size()) {
    DWORD got = 0;
    ok = ReadFile(file, buffer.data() + held, static_cast<DWORD>(buffer.size()) - held, &got,
                  nullptr) != 0;
    if (!ok || got == 0) break;
    held += got;
  }
  CloseHandle(file);
  *tooLarge = held > kProfileFileMost;
  if (!ok || *tooLarge) return false;
  bytes->assign(buffer.data(), held);
  return true;
}

// `bytes` as the whole file again, in the same file: its links, attributes and access rules stay.
bool PutBack(const char* fileName, const std::string& bytes) {
  HANDLE file = CreateFileA(fileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  bool ok = bytes.empty() ||
            (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
             put == bytes.size());
  ok = ok && SetEndOfFile(file) && FlushFileBuffers(file);
  CloseHandle(file);
  return ok;
}

// What the system wrote of the file reaches the disk.
void FlushToDisk(const char* fileName) {
  HANDLE file = CreateFileA(fileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  FlushFileBuffers(file);
  CloseHandle(file);
}

}  // namespace

void PlatformProfileInts(const char* section, const char* const* keys, const int32_t* defaults,
                         int32_t* values, int32_t count, const char* fileName) {
  DWORD attributes;
  bool tooLarge;
  const bool noFile = IsNoSettingsFile(fileName, &attributes, &tooLarge);
  for (int32_t i = 0; i < count; ++i) {
    values[i] =
        noFile
            ? defaults[i]
            : static_cast<int32_t>(GetPrivateProfileIntA(section, keys[i], defaults[i], fileName));
  }
}

// The system's call writes the file the name leads to in place, and so keeps its links, its
// attributes and its access rules (under Wine its Unix mode too, which no copy can be given: a copy
// given the file's access rules came out with mode 775). It is that call that writes here, on the
// final file, with the old bytes held: a write that fails, reads back wrong (a full disk cuts it
// short unseen under Wine) or grows the file past the limit puts them back, so a failed save never
// leaves the file cut short, and a folder the saver may not write takes the save as it takes the
// system's. A power cut in the middle of the write can still leave the file cut short.
int PlatformProfileWriteStrings(const char* section, const char* const* keys,
                                const char* const* values, int32_t count, const char* fileName) {
  DWORD attributes;
  bool tooLarge = false;
  if (count <= 0 || count > kProfileKeysMost || !HasFolderPart(fileName)) return 0;
  if (IsNoSettingsFile(fileName, &attributes, &tooLarge)) return tooLarge ? kProfileTooLarge : 0;
  const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
  std::string path = fileName;
  std::string oldBytes;
  if (existed) {
    // A read-only file is not written, as the system's call would not write it.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 || !FinalPath(fileName, &path)) return 0;
    if (!ReadBytes(path.c_str(), &oldBytes, &tooLarge)) return tooLarge ? kProfileTooLarge : 0;
  }
  ExpectedLists expected;
  if (!ExpectLists(path.c_str(), existed, section, keys, values, count, &expected)) return 0;
  bool ok = true;
  for (int32_t i = 0; i < count && ok; ++i)
    ok = WritePrivateProfileStringA(section, keys[i], values[i], path.c_str()) != 0;
  // The documented flush: the system writes what it holds of the file and forgets it, so what is
  // read next is what the disk has.
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
  const int within = WithinTheLimit(path.c_str());
  ok = ok && within == 1 && HoldsTheLists(path.c_str(), expected);
  if (!ok) {
    if (existed) {
      PutBack(path.c_str(), oldBytes);
    } else {
      DeleteFileA(path.c_str());
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
    return within == 0 ? kProfileTooLarge : 0;
  }
  FlushToDisk(path.c_str());
  return 1;
}

// --- Files ---------------------------------------------------------------------------------------

int PlatformPathExists(const char* path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

int PlatformSettingsFileAt(const char* path) {
  return PlatformPathExists(path);
}

int PlatformUserDataFile(const char* name, char* path, size_t size, int makeFolder) {
  char appData[MAX_PATH];
  if (SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData) != S_OK)
    return -1;
  char folder[MAX_PATH];
  const int length = std::snprintf(folder, sizeof folder, "%s\\Hopfall", appData);
  if (length <= 0 || length >= static_cast<int>(sizeof folder)) return -1;
  if (makeFolder != 0 && !CreateDirectoryA(folder, nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS)
    return -1;
  const int written = std::snprintf(path, size, "%s\\%s", folder, name);
  return written > 0 && static_cast<size_t>(written) < size ? 0 : -1;
}

// --- Process -------------------------------------------------------------------------------------

const char* PlatformCommandLine() {
  return GetCommandLineA();
}
