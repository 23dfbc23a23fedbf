// SPDX-License-Identifier: MIT
// The platform services in plain memory: device contexts, bitmap sections, clipped block copies
// and fills, movable memory, resources, a clock, threads. GDI's observable behaviour is kept where
// the saver relies on it: copies are clipped to both surfaces, a new section is all zero and laid
// out in the row order its header gives, a memory device context reports the display's depth.
//
// What it does not do: there is no screen to show and no input. Painting hands out only what
// SoftInvalidate marked, DefScreenSaverProc never closes a window, common controls are nothing to
// set up, and a copy between surfaces of different depths converts pixels only as far as a test
// needs. The X11 host and `hopfall render` are hosts of this platform, not implementations of the
// boundary: they drive a saver run on it (soft_saver_run.h) and take the frames from the present
// hook.
#include "platform/soft/soft_platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "imaging/byte_order.h"
#include "imaging/clip_rect.h"
#include "imaging/pixel_format.h"
#include "imaging/platform_rect.h"

namespace {

// The pixels of a surface, in pages of their own, zero at the start. A frame touches a few rows
// under each flake all over a screen-sized surface, one page per row with ordinary pages; where
// the system offers transparent huge pages, a surface asks for them, so those rows cost the
// processor's address translation next to nothing.
struct PixelMemory {
  struct Unmap {
    size_t length;
    void operator()(uint8_t* p) const { munmap(p, length); }
  };
  std::unique_ptr<uint8_t, Unmap> pages{nullptr, Unmap{0}};
  uint8_t* borrowed = nullptr;  // a host's memory used in place of pages of our own

  uint8_t* data() const { return borrowed != nullptr ? borrowed : pages.get(); }
  // Fresh zero bytes; false when the memory cannot be had.
  bool Allocate(size_t bytes) {
    constexpr size_t kPage = 4096;
    constexpr size_t kHugePage = size_t{2} << 20;
    pages.reset();
    borrowed = nullptr;
    if (bytes == 0) return true;
    const bool huge = bytes >= kHugePage;
    const size_t unit = huge ? kHugePage : kPage;
    const size_t length = (bytes + unit - 1) / unit * unit;
    // A huge page must start on a 2 MiB boundary: map a little more and give back the ends.
    const size_t mapped = huge ? length + kHugePage : length;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    auto* start = static_cast<uint8_t*>(p);
    if (huge) {
      const uintptr_t at = reinterpret_cast<uintptr_t>(start);
      uint8_t* aligned = start + ((kHugePage - at % kHugePage) % kHugePage);
      if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
      const size_t tail = static_cast<size_t>((start + mapped) - (aligned + length));
      if (tail > 0) munmap(aligned + length, tail);
      start = aligned;
      madvise(start, length, MADV_HUGEPAGE);  // a hint; ordinary pages where it is not taken
    }
    pages = std::unique_ptr<uint8_t, Unmap>(start, Unmap{length});
    return true;
  }
};

struct SoftSurface {
  int32_t width = 0;
  int32_t height = 0;
  int bitsPerPixel = 0;
  int32_t rowStride = 0;
  // A section whose header gives a positive height is bottom-up, as in GDI: its first row in
  // memory is the bottom row of the picture. Windows and the screen are top-down.
  bool bottomUp = false;
  PixelMemory bytes;
};

// Where picture row y starts in the surface's bytes, and how far the next row down lies.
int64_t RowOffset(const SoftSurface& surface, int64_t y) {
  return (surface.bottomUp ? surface.height - 1 - y : y) * surface.rowStride;
}
int64_t RowStep(const SoftSurface& surface) {
  return surface.bottomUp ? -int64_t{surface.rowStride} : surface.rowStride;
}

struct SoftBitmap {
  int id = 0;
  SoftSurface surface;
};

struct SoftWindow;

struct SoftDc {
  int id = 0;
  bool isMemory = false;
  SoftBitmap* selected = nullptr;  // memory device contexts only
  SoftBitmap stock;                // what a new memory device context holds: nothing to draw on
  SoftWindow* window = nullptr;    // window device contexts only
};

struct SoftWindow {
  int id = 0;
  int32_t x = 0, y = 0;
  SoftWindow* parent = nullptr;
  SoftSurface frame;
  SoftDc dc;
  bool dcTaken = false;
  bool alive = true;
  int destroyRequests = 0;
  void* data = nullptr;  // the window procedure's own
  bool paintPending = false;
  PlatformRect paintRect{};
  // Black fills of the window since its last present: they reach the present hook with the next
  // present's rectangles, as anything drawn on a window is on screen. Too many: the whole window.
  PlatformRect unpresented[32];
  int32_t unpresentedCount = 0;
  // Memory a host gave with room around the window's pixels, for one section over the window.
  uint8_t* room = nullptr;
  int32_t roomWidth = 0, roomHeight = 0, roomStride = 0, roomLeft = 0, roomTop = 0;
};

struct SoftMemory {
  int id = 0;
  std::vector<uint8_t> bytes;
  int locks = 0;
};

struct SoftThread {
  int id = 0;
  std::thread thread;
};

constexpr uint64_t kTimerTickMicros = 15625;  // the Windows default timer period
constexpr int32_t kMostPresentedRects = 1024;

struct SoftState {
  int32_t displayWidth = 640;
  int32_t displayHeight = 480;
  int displayBits = 32;
  SoftSurface screen;
  std::map<SoftBitmap*, std::unique_ptr<SoftBitmap>> bitmaps;
  std::map<SoftDc*, std::unique_ptr<SoftDc>> memoryDcs;
  std::map<SoftWindow*, std::unique_ptr<SoftWindow>> windows;
  std::map<SoftMemory*, std::unique_ptr<SoftMemory>> memories;
  std::map<SoftThread*, std::unique_ptr<SoftThread>> threads;
  std::map<std::string, std::vector<uint8_t>> resources;
  std::string commandLine = "hopfall";
  int nextId = 1;
  int acquisitions = 0;
  int failAt = 0;
  int windowDcsOut = 0;
  int locksOut = 0;
  int desktopRepaints = 0;
  std::vector<std::string> events;
  std::atomic<bool> virtualClock{false};
  std::atomic<uint64_t> virtualMicros{0};
  std::atomic<uint64_t> sleepMicros{kTimerTickMicros};  // how long Sleep(1) lasts
  // Set and read under registryLock: a host sets them before its saver's worker starts and clears
  // them after it ended.
  SoftSleepHook sleepHook = nullptr;
  void* sleepContext = nullptr;
  SoftPresentHook presentHook = nullptr;
  void* presentContext = nullptr;
  // The display's monitors in screen coordinates, the primary first; none: one, the whole screen.
  PlatformRect monitors[kMostMonitors];
  int32_t monitorCount = 0;
  int32_t displayDpi = 96;
  int32_t monitorDpis[kMostMonitors] = {};  // 0: the display's
  // The rectangles of the present being made, for its hook (the window's pixels are locked then).
  PlatformRect presented[kMostPresentedRects];
  int32_t presentedCount = 0;
};

// The saver's window thread and its worker both call in; the registry is guarded, pixel memory
// is not (the saver's own rules keep the two threads off each other's pixels).
std::recursive_mutex registryLock;
// A window's pixels are written by the worker's presents and by the window thread's repaints;
// copies touching a window take this lock, as the Windows platform does for its device context.
std::recursive_mutex windowPixelLock;
SoftState& State() {
  static SoftState state;
  return state;
}
const auto realStart = std::chrono::steady_clock::now();

int32_t StrideFor(int32_t width, int bitsPerPixel) {
  return static_cast<int32_t>(((static_cast<int64_t>(width) * bitsPerPixel + 31) / 32) * 4);
}

bool MakeSurface(SoftSurface* surface, int32_t width, int32_t height, int bitsPerPixel) {
  if (width < 0 || height < 0 || width > 65536 || height > 65536) return false;
  surface->width = width;
  surface->height = height;
  surface->bitsPerPixel = bitsPerPixel;
  surface->rowStride = StrideFor(width, bitsPerPixel);
  surface->bottomUp = false;
  return surface->bytes.Allocate(static_cast<size_t>(surface->rowStride) * height);
}

// Returns false when this acquisition is the one a test asked to fail.
bool Acquire(const char* what, int* id) {
  SoftState& s = State();
  ++s.acquisitions;
  if (s.failAt != 0 && s.acquisitions == s.failAt) {
    s.events.push_back(std::string("refused-") + what);
    return false;
  }
  *id = s.nextId++;
  s.events.push_back(std::string(what) + "#" + std::to_string(*id));
  return true;
}

void Log(const char* what, int id) {
  State().events.push_back(std::string(what) + "#" + std::to_string(id));
}

SoftDc* FindDc(PlatformDc handle) {
  SoftState& s = State();
  auto* dc = reinterpret_cast<SoftDc*>(handle);
  if (dc == nullptr) return nullptr;
  if (s.memoryDcs.count(dc) != 0) return dc;
  for (auto& entry : s.windows) {
    if (&entry.second->dc == dc && entry.second->alive) return dc;
  }
  return nullptr;
}

SoftWindow* FindWindow(PlatformWindow handle) {
  auto it = State().windows.find(reinterpret_cast<SoftWindow*>(handle));
  return it == State().windows.end() ? nullptr : it->second.get();
}

SoftSurface* SurfaceOf(SoftDc* dc) {
  if (dc == nullptr) return nullptr;
  if (dc->isMemory) return dc->selected != nullptr ? &dc->selected->surface : &dc->stock.surface;
  return &dc->window->frame;
}

// Reads a pixel as 8-bit blue, green, red; writes one back. Only the formats surfaces use.
void ReadRgb(const uint8_t* p, int bits, uint8_t* bgr) {
  if (bits == 16) {
    // Widened by a plain shift: the low three bits of each channel stay 0.
    const uint32_t v = Le16(p);
    bgr[0] = static_cast<uint8_t>(Blue555(v) << 3);
    bgr[1] = static_cast<uint8_t>(Green555(v) << 3);
    bgr[2] = static_cast<uint8_t>(Red555(v) << 3);
  } else {
    bgr[0] = p[0];
    bgr[1] = p[1];
    bgr[2] = p[2];
  }
}

void WriteRgb(uint8_t* p, int bits, const uint8_t* bgr) {
  if (bits == 16) {
    PutLe16(p, Pack555From8(bgr[2], bgr[1], bgr[0]));
  } else {
    p[0] = bgr[0];
    p[1] = bgr[1];
    p[2] = bgr[2];
    if (bits == 32) p[3] = 0;
  }
}

void CopyPixels(SoftSurface* target, int32_t x, int32_t y, int32_t width, int32_t height,
                const SoftSurface& source, int32_t sx, int32_t sy) {
  // Copies are clipped to both surfaces; the two rectangles move together.
  CopyRect rect{x, y, sx, sy, width, height};
  if (!ClipCopyRect(&rect, target->width, target->height, source.width, source.height)) return;
  x = rect.x, y = rect.y, sx = rect.sourceX, sy = rect.sourceY;
  width = rect.width, height = rect.height;
  const int tb = target->bitsPerPixel, sb = source.bitsPerPixel;
  const int tBytes = tb / 8, sBytes = sb / 8;
  const size_t rowBytes = static_cast<size_t>(width) * tBytes;
  // A sprite cell's rows are a few dozen bytes: between two surfaces (which never overlap) they go
  // in 16-byte pieces the compiler writes inline, not through a library call per row.
  uint8_t* t = target->bytes.data() + RowOffset(*target, y) + int64_t{x} * tBytes;
  const uint8_t* u = source.bytes.data() + RowOffset(source, sy) + int64_t{sx} * sBytes;
  const int64_t tStep = RowStep(*target), uStep = RowStep(source);
  // A section laid over a window presents to it without copying: the rows are the same bytes.
  if (tb == sb && t == u && tStep == uStep) return;
  if (tb == sb && target != &source && rowBytes >= 16 && rowBytes <= 128) {
    for (int32_t row = 0; row < height; ++row, t += tStep, u += uStep) {
      size_t at = 0;
      for (; at + 16 <= rowBytes; at += 16) std::memcpy(t + at, u + at, 16);
      if (at < rowBytes) std::memcpy(t + rowBytes - 16, u + rowBytes - 16, 16);
    }
    return;
  }
  for (int32_t row = 0; row < height; ++row, t += tStep, u += uStep) {
    if (tb == sb) {
      std::memmove(t, u, static_cast<size_t>(width) * tBytes);
    } else if (tb >= 16 && sb >= 16) {
      for (int32_t i = 0; i < width; ++i) {
        uint8_t bgr[3];
        ReadRgb(u + i * sBytes, sb, bgr);
        WriteRgb(t + i * tBytes, tb, bgr);
      }
    }
  }
}

// The block copies of one call, each clipped to both surfaces; a copy into a window is a present:
// the hook is told once, after the last copy, and may ask which rectangles changed.
template <typename CopyAt>
int CopyAndPresent(PlatformDc target, PlatformDc source, int32_t count, CopyAt copyAt) {
  SoftSurface* t;
  SoftSurface* u;
  SoftWindow* presentedTo = nullptr;
  bool touchesWindow = false;
  SoftPresentHook hook = nullptr;
  void* hookContext = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(registryLock);
    SoftDc* targetDc = FindDc(target);
    SoftDc* sourceDc = FindDc(source);
    t = SurfaceOf(targetDc);
    u = SurfaceOf(sourceDc);
    if (targetDc != nullptr && !targetDc->isMemory) presentedTo = targetDc->window;
    touchesWindow = presentedTo != nullptr || (sourceDc != nullptr && !sourceDc->isMemory);
    hook = State().presentHook;
    hookContext = State().presentContext;
  }
  if (t == nullptr || u == nullptr) return 0;
  std::unique_lock<std::recursive_mutex> pixels(windowPixelLock, std::defer_lock);
  if (touchesWindow) pixels.lock();
  SoftState& s = State();
  int32_t presented = 0;
  if (presentedTo != nullptr) {
    // What was filled since the last present goes with this one.
    const int32_t filled = presentedTo->unpresentedCount;
    const int32_t most =
        static_cast<int32_t>(sizeof presentedTo->unpresented / sizeof(PlatformRect));
    for (int32_t i = 0; i < filled && i < most; ++i)
      s.presented[presented++] = presentedTo->unpresented[i];
    if (filled > most) presented = kMostPresentedRects + 1;  // the whole window
    presentedTo->unpresentedCount = 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    CopyRect copy = copyAt(i);
    if (!ClipCopyRect(&copy, t->width, t->height, u->width, u->height)) continue;
    CopyPixels(t, copy.x, copy.y, copy.width, copy.height, *u, copy.sourceX, copy.sourceY);
    if (presentedTo == nullptr) continue;
    // Past the table's end the whole window counts as changed.
    if (presented < kMostPresentedRects) {
      s.presented[presented] =
          PlatformRect{copy.x, copy.y, copy.x + copy.width, copy.y + copy.height};
    }
    ++presented;
  }
  if (presentedTo == nullptr) return 1;
  if (presented > kMostPresentedRects) {
    s.presented[0] = PlatformRect{0, 0, t->width, t->height};
    presented = 1;
  }
  if (hook != nullptr) {
    const SoftPresent present{reinterpret_cast<PlatformWindow>(presentedTo), t->bytes.data(),
                              t->rowStride, s.presented, presented};
    hook(hookContext, present);
  }
  return 1;
}

void ClearState() {
  SoftState& s = State();
  for (auto& entry : s.threads) {
    if (entry.second->thread.joinable()) entry.second->thread.join();
  }
  s.threads.clear();
  s.bitmaps.clear();
  s.memoryDcs.clear();
  s.windows.clear();
  s.memories.clear();
  s.resources.clear();
  s.commandLine = "hopfall";
  s.acquisitions = 0;
  s.failAt = 0;
  s.windowDcsOut = 0;
  s.locksOut = 0;
  s.desktopRepaints = 0;
  s.events.clear();
  s.sleepHook = nullptr;
  s.sleepContext = nullptr;
  s.presentHook = nullptr;
  s.presentContext = nullptr;
  s.virtualClock = false;
  s.virtualMicros = 0;
  s.sleepMicros = kTimerTickMicros;
}

}  // namespace

// --- Graphics ----------------------------------------------------------------------------------

namespace {

// As CreateDIBSection takes it: one plane, uncompressed, a header of at least 40 bytes.
bool IsSectionHeader(const BitmapInfoHeader* header) {
  return header != nullptr && header->size >= 40 && header->planes == 1 && header->compression == 0;
}

}  // namespace

PlatformBitmap PlatformCreateSection(PlatformDc dc, const BitmapInfoHeader* header, void** pixels) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  *pixels = nullptr;
  if (FindDc(dc) == nullptr || !IsSectionHeader(header)) return nullptr;
  const int bits = header->bitCount;
  if (bits != 16 && bits != 24 && bits != 32) return nullptr;
  int64_t height = header->height < 0 ? -static_cast<int64_t>(header->height) : header->height;
  auto bitmap = std::make_unique<SoftBitmap>();
  if (!MakeSurface(&bitmap->surface, header->width, static_cast<int32_t>(height), bits))
    return nullptr;
  bitmap->surface.bottomUp = header->height > 0;
  int id = 0;
  if (!Acquire("section", &id)) return nullptr;
  bitmap->id = id;
  *pixels = bitmap->surface.bytes.data();
  SoftBitmap* raw = bitmap.get();
  State().bitmaps[raw] = std::move(bitmap);
  return reinterpret_cast<PlatformBitmap>(raw);
}

PlatformBitmap PlatformCreateSectionOverWindow(PlatformDc dc, const BitmapInfoHeader* header,
                                               int32_t windowX, int32_t windowY, void** pixels) {
  std::lock_guard<std::recursive_mutex> windowPixels(windowPixelLock);
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  *pixels = nullptr;
  SoftDc* windowDc = FindDc(dc);
  if (windowDc == nullptr || windowDc->isMemory || !IsSectionHeader(header)) return nullptr;
  SoftWindow* window = windowDc->window;
  // Only the one section the host made room for: top-down, the window's depth, exactly the room,
  // rows as far apart as the section's own.
  const int bits = header->bitCount;
  if (window->room == nullptr || bits != window->frame.bitsPerPixel ||
      header->width != window->roomWidth || header->height != -window->roomHeight ||
      windowX != window->roomLeft || windowY != window->roomTop ||
      StrideFor(header->width, bits) != window->roomStride)
    return nullptr;
  int id = 0;
  if (!Acquire("section", &id)) return nullptr;
  auto bitmap = std::make_unique<SoftBitmap>();
  bitmap->id = id;
  SoftSurface& surface = bitmap->surface;
  surface.width = window->roomWidth;
  surface.height = window->roomHeight;
  surface.bitsPerPixel = bits;
  surface.rowStride = window->roomStride;
  surface.bytes.borrowed = window->room;
  window->room = nullptr;  // one section per room
  // A new section is all zero around the window; the window keeps showing what it shows.
  const size_t bytes = static_cast<size_t>(bits / 8);
  const size_t left = static_cast<size_t>(windowX) * bytes;
  const size_t inside = static_cast<size_t>(window->frame.width) * bytes;
  for (int32_t y = 0; y < surface.height; ++y) {
    uint8_t* row = surface.bytes.data() + static_cast<size_t>(y) * surface.rowStride;
    if (y < windowY || y >= windowY + window->frame.height) {
      std::memset(row, 0, static_cast<size_t>(surface.rowStride));
    } else {
      std::memset(row, 0, left);
      std::memset(row + left + inside, 0, static_cast<size_t>(surface.rowStride) - left - inside);
    }
  }
  *pixels = surface.bytes.data();
  SoftBitmap* raw = bitmap.get();
  State().bitmaps[raw] = std::move(bitmap);
  return reinterpret_cast<PlatformBitmap>(raw);
}

void PlatformFlushDrawing() {}  // every copy and fill is done when its call returns

PlatformDc PlatformCreateMemoryDc(PlatformDc dc) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  if (FindDc(dc) == nullptr) return nullptr;
  int id = 0;
  if (!Acquire("memory-dc", &id)) return nullptr;
  auto memory = std::make_unique<SoftDc>();
  memory->id = id;
  memory->isMemory = true;
  SoftDc* raw = memory.get();
  State().memoryDcs[raw] = std::move(memory);
  return reinterpret_cast<PlatformDc>(raw);
}

PlatformBitmap PlatformSelectBitmap(PlatformDc handle, PlatformBitmap bitmapHandle) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  SoftDc* dc = FindDc(handle);
  auto* bitmap = reinterpret_cast<SoftBitmap*>(bitmapHandle);
  if (dc == nullptr || !dc->isMemory) return nullptr;
  bool isStock = bitmap == &dc->stock;
  if (!isStock && State().bitmaps.count(bitmap) == 0) return nullptr;
  SoftBitmap* previous = dc->selected != nullptr ? dc->selected : &dc->stock;
  dc->selected = isStock ? nullptr : bitmap;
  Log("select", isStock ? 0 : bitmap->id);
  return reinterpret_cast<PlatformBitmap>(previous);
}

void PlatformDeleteBitmap(PlatformBitmap handle) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  auto* bitmap = reinterpret_cast<SoftBitmap*>(handle);
  auto it = State().bitmaps.find(bitmap);
  if (it == State().bitmaps.end()) return;
  // GDI refuses to delete a bitmap still selected into a device context.
  for (auto& dc : State().memoryDcs) {
    if (dc.second->selected == bitmap) {
      Log("refused-delete-bitmap", bitmap->id);
      return;
    }
  }
  Log("delete-bitmap", bitmap->id);
  State().bitmaps.erase(it);
}

void PlatformDeleteDc(PlatformDc handle) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  auto it = State().memoryDcs.find(reinterpret_cast<SoftDc*>(handle));
  if (it == State().memoryDcs.end()) return;
  Log("delete-dc", it->second->id);
  State().memoryDcs.erase(it);
}

PlatformDc PlatformWindowDc(PlatformWindow handle) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  SoftWindow* window = FindWindow(handle);
  if (window == nullptr || !window->alive) return nullptr;
  int id = 0;
  if (!Acquire("window-dc", &id)) return nullptr;
  ++State().windowDcsOut;
  window->dcTaken = true;
  return reinterpret_cast<PlatformDc>(&window->dc);
}

void PlatformReleaseWindowDc(PlatformWindow handle, PlatformDc dc) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  SoftWindow* window = FindWindow(handle);
  if (window == nullptr || dc != reinterpret_cast<PlatformDc>(&window->dc) || !window->dcTaken)
    return;
  window->dcTaken = false;
  --State().windowDcsOut;
  Log("release-window-dc", window->dc.id);
}

int PlatformBitsPerPixel(PlatformDc dc) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  return FindDc(dc) == nullptr ? 0 : State().displayBits;
}

int PlatformCopyBlocks(PlatformDc target, const PlatformRect* rects, int32_t count,
                       PlatformDc source, int32_t sourceX, int32_t sourceY) {
  return CopyAndPresent(target, source, count, [&](int32_t i) {
    const PlatformRect& r = rects[i];
    return CopyRect{r.left,
                    r.top,
                    r.left + sourceX,
                    r.top + sourceY,
                    static_cast<int32_t>(std::min<int64_t>(int64_t{r.right} - r.left, INT32_MAX)),
                    static_cast<int32_t>(std::min<int64_t>(int64_t{r.bottom} - r.top, INT32_MAX))};
  });
}

int PlatformCopyBlock(PlatformDc target, int32_t x, int32_t y, int32_t width, int32_t height,
                      PlatformDc source, int32_t sourceX, int32_t sourceY) {
  return CopyAndPresent(target, source, 1,
                        [&](int32_t) { return CopyRect{x, y, sourceX, sourceY, width, height}; });
}

int PlatformFillBlack(PlatformDc target, int32_t x, int32_t y, int32_t width, int32_t height) {
  SoftSurface* t;
  SoftWindow* window = nullptr;
  bool touchesWindow = false;
  {
    std::lock_guard<std::recursive_mutex> guard(registryLock);
    SoftDc* targetDc = FindDc(target);
    t = SurfaceOf(targetDc);
    touchesWindow = targetDc != nullptr && !targetDc->isMemory;
    if (touchesWindow) window = targetDc->window;
  }
  if (t == nullptr) return 0;
  std::unique_lock<std::recursive_mutex> pixels(windowPixelLock, std::defer_lock);
  if (touchesWindow) pixels.lock();
  CopyRect rect{x, y, x, y, width, height};
  if (!ClipFillRect(&rect, t->width, t->height)) return 1;
  if (window != nullptr) {
    int32_t& n = window->unpresentedCount;
    const int32_t most = static_cast<int32_t>(sizeof window->unpresented / sizeof(PlatformRect));
    if (n < most) {
      window->unpresented[n] =
          PlatformRect{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    }
    if (n <= most) ++n;
  }
  const int bytes = t->bitsPerPixel / 8;
  for (int64_t row = rect.y; row < int64_t{rect.y} + rect.height; ++row) {
    std::memset(t->bytes.data() + RowOffset(*t, row) + int64_t{rect.x} * bytes, 0,
                static_cast<size_t>(rect.width) * bytes);
  }
  return 1;
}

int PlatformCopyDesktopUnderWindow(PlatformWindow handle, PlatformDc target, int32_t x, int32_t y,
                                   int32_t width, int32_t height) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  SoftWindow* window = FindWindow(handle);
  SoftSurface* t = SurfaceOf(FindDc(target));
  if (window == nullptr || t == nullptr) return 0;
  CopyPixels(t, 0, 0, width, height, State().screen, window->x + x, window->y + y);
  return 1;
}

PlatformDc PlatformBeginPaint(PlatformWindow handle, PlatformRect* rect) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  SoftWindow* window = FindWindow(handle);
  if (window == nullptr || !window->paintPending) return nullptr;
  window->paintPending = false;
  *rect = window->paintRect;
  return reinterpret_cast<PlatformDc>(&window->dc);
}

void PlatformEndPaint(PlatformWindow) {}

void PlatformScreenSize(int32_t* width, int32_t* height) {
  const SoftState& s = State();
  if (s.monitorCount > 0) {
    *width = s.monitors[0].right - s.monitors[0].left;
    *height = s.monitors[0].bottom - s.monitors[0].top;
    return;
  }
  *width = s.displayWidth;
  *height = s.displayHeight;
}

int32_t PlatformMonitors(PlatformWindow handle, PlatformRect* rects, int32_t* dpis, int32_t most) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  const SoftState& s = State();
  SoftWindow* window = FindWindow(handle);
  if (window == nullptr) return 0;
  const PlatformRect whole{0, 0, s.displayWidth, s.displayHeight};
  const int32_t count = s.monitorCount > 0 ? s.monitorCount : 1;
  int32_t found = 0;
  for (int32_t i = 0; i < count && found < most; ++i) {
    const PlatformRect& m = s.monitorCount > 0 ? s.monitors[i] : whole;
    // In client coordinates, cut to the client area; a monitor the window does not reach is left
    // out.
    const PlatformRect inClient{m.left - window->x, m.top - window->y, m.right - window->x,
                                m.bottom - window->y};
    PlatformRect r{};
    if (RectIntersection(inClient, PlatformRect{0, 0, window->frame.width, window->frame.height},
                         &r)) {
      if (dpis != nullptr) dpis[found] = s.monitorDpis[i] != 0 ? s.monitorDpis[i] : s.displayDpi;
      rects[found++] = r;
    }
  }
  return found;
}

int32_t PlatformWindowDpi(PlatformWindow handle) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  const SoftState& s = State();
  SoftWindow* window = FindWindow(handle);
  if (window == nullptr) return s.displayDpi;
  // The monitor under the window's centre (screen coordinates), else the primary.
  const int32_t cx = window->x + window->frame.width / 2, cy = window->y + window->frame.height / 2;
  for (int32_t i = 0; i < s.monitorCount; ++i) {
    const PlatformRect& m = s.monitors[i];
    if (cx >= m.left && cx < m.right && cy >= m.top && cy < m.bottom)
      return s.monitorDpis[i] != 0 ? s.monitorDpis[i] : s.displayDpi;
  }
  return s.monitorCount > 0 && s.monitorDpis[0] != 0 ? s.monitorDpis[0] : s.displayDpi;
}

int PlatformClientRect(PlatformWindow handle, PlatformRect* rect) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  SoftWindow* window = FindWindow(handle);
  if (window == nullptr) return 0;
  *rect = PlatformRect{0, 0, window->frame.width, window->frame.height};
  return 1;
}

void PlatformRepaintDesktop() {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  ++State().desktopRepaints;
  Log("repaint-desktop", 0);
}

void PlatformInitCommonControls() {}

void PlatformDestroyWindow(PlatformWindow handle) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  SoftWindow* window = FindWindow(handle);
  if (window != nullptr) ++window->destroyRequests;
}

void PlatformSetWindowData(PlatformWindow handle, void* data) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  SoftWindow* window = FindWindow(handle);
  if (window != nullptr) window->data = data;
}

void* PlatformWindowData(PlatformWindow handle) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  SoftWindow* window = FindWindow(handle);
  return window != nullptr ? window->data : nullptr;
}

// --- Time --------------------------------------------------------------------------------------

static uint64_t NowMicros() {
  if (State().virtualClock) return State().virtualMicros;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - realStart)
                                   .count());
}

uint32_t PlatformTickCount() {
  return static_cast<uint32_t>(NowMicros() / 1000);
}

uint32_t PlatformTimerMs() {
  return static_cast<uint32_t>(NowMicros() / 1000);
}

void PlatformSleep1() {
  SoftState& s = State();
  if (s.virtualClock) {
    s.virtualMicros.fetch_add(s.sleepMicros.load());
  } else {
    // Wake at the next tick of a 64 Hz timer, as Sleep(1) does on Windows by default.
    uint64_t now = NowMicros();
    const uint64_t step = s.sleepMicros.load();
    uint64_t next = (now / step + 1) * step;
    std::this_thread::sleep_for(std::chrono::microseconds(next - now));
  }
  SoftSleepHook hook = nullptr;
  void* context = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(registryLock);
    hook = s.sleepHook;
    context = s.sleepContext;
  }
  if (hook != nullptr) hook(context);
}

// --- Threads -----------------------------------------------------------------------------------

PlatformThread PlatformStartThread(PlatformThreadEntry entry, void* context) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  int id = 0;
  if (!Acquire("thread", &id)) return nullptr;
  auto thread = std::make_unique<SoftThread>();
  thread->id = id;
  thread->thread = std::thread([entry, context] { entry(context); });
  SoftThread* raw = thread.get();
  State().threads[raw] = std::move(thread);
  return reinterpret_cast<PlatformThread>(raw);
}

void PlatformJoinThread(PlatformThread handle) {
  auto* thread = reinterpret_cast<SoftThread*>(handle);
  {
    std::lock_guard<std::recursive_mutex> guard(registryLock);
    if (State().threads.count(thread) == 0) return;
  }
  // Joined outside the lock: the worker may still be calling in.
  if (thread->thread.joinable()) thread->thread.join();
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  Log("join", thread->id);
  State().threads.erase(thread);
}

// --- Memory ------------------------------------------------------------------------------------

PlatformMemory PlatformAllocMovable(size_t bytes) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  int id = 0;
  if (!Acquire("memory", &id)) return nullptr;
  auto memory = std::make_unique<SoftMemory>();
  memory->id = id;
  memory->bytes.assign(bytes, 0);
  SoftMemory* raw = memory.get();
  State().memories[raw] = std::move(memory);
  return reinterpret_cast<PlatformMemory>(raw);
}

void* PlatformLockMemory(PlatformMemory handle) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  auto it = State().memories.find(reinterpret_cast<SoftMemory*>(handle));
  if (it == State().memories.end()) return nullptr;
  int id = 0;
  if (!Acquire("lock", &id)) return nullptr;
  ++it->second->locks;
  ++State().locksOut;
  return it->second->bytes.data();
}

void PlatformUnlockMemory(PlatformMemory handle) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  auto it = State().memories.find(reinterpret_cast<SoftMemory*>(handle));
  if (it == State().memories.end() || it->second->locks == 0) return;
  --it->second->locks;
  --State().locksOut;
  Log("unlock", it->second->id);
}

void PlatformFreeMemory(PlatformMemory handle) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  auto it = State().memories.find(reinterpret_cast<SoftMemory*>(handle));
  if (it == State().memories.end()) return;
  State().locksOut -= it->second->locks;
  Log("free", it->second->id);
  State().memories.erase(it);
}

// --- Resources ---------------------------------------------------------------------------------

const uint8_t* PlatformResourceBytes(const char* name, uint32_t* length) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  *length = 0;
  auto it = State().resources.find(name);
  if (it == State().resources.end()) return nullptr;
  int id = 0;
  if (!Acquire("resource", &id)) return nullptr;
  *length = static_cast<uint32_t>(it->second.size());
  // An empty vector has no storage; a resource of no bytes is still found.
  static const uint8_t kEmpty = 0;
  return it->second.empty() ? &kEmpty : it->second.data();
}

// --- Private-profile (INI) files ---------------------------------------------------------------

// In soft_profile.cpp.

// --- Process -----------------------------------------------------------------------------------

const char* PlatformCommandLine() {
  return State().commandLine.c_str();
}

// --- Host --------------------------------------------------------------------------------------

intptr_t DefScreenSaverProc(PlatformWindow handle, uint32_t message, uintptr_t, intptr_t) {
  // The in-memory host has no input to close on; it only retires a destroyed window.
  if (message == kMessageDestroy) {
    std::lock_guard<std::recursive_mutex> guard(registryLock);
    SoftWindow* window = FindWindow(handle);
    if (window != nullptr) window->alive = false;
  }
  return 0;
}

// --- Controls of the in-memory platform (soft_platform.h) --------------------------------------

void SoftResetPlatform() {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  ClearState();
  SoftSetDisplay(640, 480, 32);
}

int SoftSetMonitors(const PlatformRect* monitors, int32_t count) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  SoftState& s = State();
  if (count < 0 || count > kMostMonitors) return -1;
  for (int32_t i = 0; i < count; ++i) {
    const PlatformRect& m = monitors[i];
    if (m.left < 0 || m.top < 0 || m.left >= m.right || m.top >= m.bottom ||
        m.right > s.displayWidth || m.bottom > s.displayHeight)
      return -1;
  }
  std::copy(monitors, monitors + count, s.monitors);
  s.monitorCount = count;
  std::fill(s.monitorDpis, s.monitorDpis + kMostMonitors, 0);
  return 0;
}

int SoftSetDisplayDpi(int32_t dpi) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  if (dpi < 1 || dpi > 10000) return -1;
  State().displayDpi = dpi;
  std::fill(State().monitorDpis, State().monitorDpis + kMostMonitors, 0);
  return 0;
}

int SoftSetMonitorDpi(int32_t index, int32_t dpi) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  if (dpi < 1 || dpi > 10000 || index < 0 || index >= State().monitorCount) return -1;
  State().monitorDpis[index] = dpi;
  return 0;
}

void SoftSetDisplay(int32_t width, int32_t height, int bitsPerPixel) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  SoftState& s = State();
  s.monitorCount = 0;
  s.displayDpi = 96;
  std::fill(s.monitorDpis, s.monitorDpis + kMostMonitors, 0);
  s.displayWidth = width;
  s.displayHeight = height;
  s.displayBits = bitsPerPixel;
  MakeSurface(&s.screen, width, height, bitsPerPixel);
}

uint8_t* SoftScreenPixels(int32_t* rowStride) {
  *rowStride = State().screen.rowStride;
  return State().screen.bytes.data();
}

PlatformWindow SoftCreateWindow(int32_t x, int32_t y, int32_t width, int32_t height,
                                PlatformWindow parent) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  SoftState& s = State();
  auto window = std::make_unique<SoftWindow>();
  window->id = s.nextId++;
  window->x = x;
  window->y = y;
  window->parent = reinterpret_cast<SoftWindow*>(parent);
  if (!MakeSurface(&window->frame, width, height, s.displayBits)) return nullptr;
  CopyPixels(&window->frame, 0, 0, width, height, s.screen, x, y);
  window->dc.id = s.nextId++;
  window->dc.window = window.get();
  SoftWindow* raw = window.get();
  s.windows[raw] = std::move(window);
  return reinterpret_cast<PlatformWindow>(raw);
}

int SoftUseWindowRoom(PlatformWindow handle, uint8_t* memory, int32_t rowStride,
                      const SoftRoom& room) {
  // In the order a present takes them: its hook, holding the window's pixels, may ask the registry.
  std::lock_guard<std::recursive_mutex> windowPixels(windowPixelLock);
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  SoftWindow* window = FindWindow(handle);
  if (window == nullptr || memory == nullptr || room.left < 0 || room.top < 0 || room.right < 0 ||
      room.bottom < 0)
    return -1;
  SoftSurface& frame = window->frame;
  const int bytes = frame.bitsPerPixel / 8;
  const int64_t width = int64_t{room.left} + frame.width + room.right;
  const int64_t height = int64_t{room.top} + frame.height + room.bottom;
  if (width > 65536 || height > 65536 || rowStride < 0 || rowStride < width * bytes) return -1;
  uint8_t* pixels =
      memory + static_cast<size_t>(room.top) * rowStride + static_cast<size_t>(room.left) * bytes;
  const size_t rowBytes = static_cast<size_t>(frame.width) * bytes;
  for (int32_t y = 0; y < frame.height; ++y) {
    std::memcpy(pixels + static_cast<size_t>(y) * rowStride,
                frame.bytes.data() + static_cast<size_t>(y) * frame.rowStride, rowBytes);
  }
  frame.bytes.pages.reset();
  frame.bytes.borrowed = pixels;
  frame.rowStride = rowStride;
  window->room = memory;
  window->roomWidth = static_cast<int32_t>(width);
  window->roomHeight = static_cast<int32_t>(height);
  window->roomStride = rowStride;
  window->roomLeft = room.left;
  window->roomTop = room.top;
  return 0;
}

void SoftDestroyWindowRecord(PlatformWindow handle) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  State().windows.erase(reinterpret_cast<SoftWindow*>(handle));
}

const uint8_t* SoftWindowPixels(PlatformWindow handle, int32_t* rowStride) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  SoftWindow* window = FindWindow(handle);
  if (window == nullptr) return nullptr;
  *rowStride = window->frame.rowStride;
  return window->frame.bytes.data();
}

int SoftDestroyRequests(PlatformWindow handle) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  SoftWindow* window = FindWindow(handle);
  return window == nullptr ? 0 : window->destroyRequests;
}

void SoftInvalidate(PlatformWindow handle, const PlatformRect& rect) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  SoftWindow* window = FindWindow(handle);
  if (window == nullptr) return;
  window->paintPending = true;
  window->paintRect = rect;
}

void SoftSetCommandLine(const char* commandLine) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  State().commandLine = commandLine;
}

void SoftSetResource(const char* name, const uint8_t* bytes, uint32_t length) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  if (bytes == nullptr) {
    State().resources.erase(name);
  } else {
    State().resources[name].assign(bytes, bytes + length);
  }
}

void SoftFailAcquisition(int n) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  State().failAt = n == 0 ? 0 : State().acquisitions + n;
}

int SoftAcquisitionCount() {
  return State().acquisitions;
}

int SoftLiveObjects() {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  const SoftState& s = State();
  return static_cast<int>(s.bitmaps.size() + s.memoryDcs.size() + s.memories.size() +
                          s.threads.size()) +
         s.windowDcsOut + s.locksOut;
}

const std::vector<std::string>& SoftEventLog() {
  return State().events;
}

int SoftDesktopRepaints() {
  return State().desktopRepaints;
}

void SoftUseRealClock() {
  State().virtualClock = false;
}

void SoftUseVirtualClock(uint32_t start) {
  State().virtualClock = true;
  State().virtualMicros = static_cast<uint64_t>(start) * 1000;
}

void SoftSetSleepStep(uint32_t micros) {
  State().sleepMicros = micros == 0 ? kTimerTickMicros : micros;
}

void SoftSetSleepHook(SoftSleepHook hook, void* context) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  State().sleepHook = hook;
  State().sleepContext = context;
}

void SoftSetPresentHook(SoftPresentHook hook, void* context) {
  std::lock_guard<std::recursive_mutex> guard(registryLock);
  State().presentHook = hook;
  State().presentContext = context;
}

// --- Files: the user's own files go to $XDG_CONFIG_HOME/hopfall, or ~/.config/hopfall ----------

namespace {

// An absolute folder from the environment, or empty.
std::string FolderFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

bool MakeFolder(const std::string& folder) {
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

int PlatformPathExists(const char* path) {
  struct stat info;
  return lstat(SoftLocalPath(path).c_str(), &info) == 0 ? 1 : 0;
}

int PlatformSettingsFileAt(const char* path) {
  struct stat info;
  return stat(SoftLocalPath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode) ? 1 : 0;
}

int PlatformUserDataFile(const char* name, char* path, size_t size, int makeFolder) {
  std::string base = FolderFromEnvironment("XDG_CONFIG_HOME");
  if (base.empty()) {
    const std::string home = FolderFromEnvironment("HOME");
    if (home.empty()) return -1;
    base = home + "/.config";
  }
  // Made too when it does not exist yet: a new account's ~/.config, or a configuration folder
  // named but never made.
  if (makeFolder != 0 && !MakeFolder(base)) return -1;
  const std::string folder = base + "/hopfall";
  if (makeFolder != 0 && !MakeFolder(folder)) return -1;
  const std::string file = folder + "/" + name;
  if (file.size() + 1 > size) return -1;
  std::snprintf(path, size, "%s", file.c_str());
  return 0;
}

std::string SoftLocalPath(const char* path) {
  std::string local = path;
  for (char& c : local) {
    if (c == '\\') c = '/';
  }
  return local;
}
