// SPDX-License-Identifier: MIT
#include "animation/frame_loop.h"

#include <algorithm>

#include "animation/frame_clock.h"
#include "animation/sprite_sheet.h"
#include "imaging/blend_with_mask.h"
#include "imaging/clip_rect.h"
#include "imaging/drawing_surface.h"
#include "imaging/platform_rect.h"
#include "settings/saver_settings.h"

namespace {

constexpr int32_t kPreviewFlakes = 20;
// The field runs past the preview's client area by this much on the right and at the bottom.
constexpr int32_t kPreviewFieldMargin = 64;

// How many flakes ahead the rows under a flake are asked for.
constexpr int32_t kPrefetchAhead = 2;

// The rows of a rectangle of a surface, asked for ahead of their use: the cells a frame touches lie
// all over a screen-sized surface and have left the nearer caches in the 15 ms since the last
// frame. A hint only: the frame is the same without it.
void PrefetchRect(const DrawingSurface& surface, const PlatformRect& r) {
  if (surface.pixels == nullptr || r.left < 0 || r.top < 0 || r.right > surface.width ||
      r.bottom > surface.height || r.left >= r.right)
    return;
  const uint8_t* row = surface.pixels + static_cast<int64_t>(r.top) * surface.rowStride +
                       static_cast<int64_t>(r.left) * surface.bytesPerPixel;
  const int32_t lastByte = (r.right - r.left) * surface.bytesPerPixel - 1;
  for (int32_t y = r.top; y < r.bottom; ++y, row += surface.rowStride) {
    __builtin_prefetch(row);
    __builtin_prefetch(row + lastByte);
  }
}

// Where a flake the model draws at (dx, dy) lands on the WorkSurface: the field's units are
// `scale` pixels, counted from the screen's corner at (kWorkMargin, kWorkMargin).
void CellCorner(const FlakeField* field, int32_t dx, int32_t dy, int32_t* x, int32_t* y) {
  *x = kWorkMargin + (dx - kWorkMargin) * field->scale + field->originX;
  *y = kWorkMargin + (dy - kWorkMargin) * field->scale + field->originY;
}

void PrefetchRowsUnder(const SaverRun& run, const FlakeField* field, const Flake* flake) {
  int32_t dx = 0, dy = 0, x = 0, y = 0;
  FlakeDrawPosition(field, flake, &dx, &dy);
  CellCorner(field, dx, dy, &x, &y);
  const int32_t side = kCellSize * field->scale;
  PrefetchRect(run.WorkSurface, PlatformRect{x, y, x + side, y + side});
}

// The flake's colour cell blended through its mask cell straight onto the WorkSurface at (dx, dy).
// This gives the bytes the round trip through the scratch cell gave (copy the cell under the
// flake out, blend, copy it back) without its two copies: the blend of a pixel depends only on
// that pixel, and the cell is cut where those copies cut it, at the WorkSurface's edges (a
// preview nearly as large as the screen puts cells partly outside).
// A field that shares the surfaces with other monitors' fields cuts its cells at its own edges
// too (`within`, WorkSurface coordinates); what a monitor shows is the same either way.
// At scale N the cell is N times larger and comes from the sheet enlarged N times, whose cells lie
// where the sheet's do, N times further out.
// Returns 0 when no pixel of the cell lies on the WorkSurface, else 1 with the part drawn in
// *drawn.
int DrawFlakeCell(SaverRun* run, const Flake* flake, int32_t scale, int32_t dx, int32_t dy,
                  const PlatformRect* within, PlatformRect* drawn) {
  DrawingSurface& WorkSurface = run->WorkSurface;
  const DrawingSurface& sheet = scale == 1 ? run->SpriteSurface : run->scaledSheets[scale];
  const PlatformRect bounds =
      within != nullptr ? *within : PlatformRect{0, 0, WorkSurface.width, WorkSurface.height};
  const int32_t colourX = ColourCellX(flake->kind) * scale, colourY = ColourCellY() * scale;
  // Only the part of the cell the mask draws on.
  const PlatformRect part = run->cellBoundsKnown ? run->cellBounds[flake->kind][flake->fadeLevel]
                                                 : PlatformRect{0, 0, kCellSize, kCellSize};
  if (part.left >= part.right || part.top >= part.bottom) return 0;
  // Moved so that `bounds` starts at 0,0, cut, and moved back.
  CopyRect cell{dx + part.left * scale - bounds.left, dy + part.top * scale - bounds.top,
                colourX + part.left * scale,          colourY + part.top * scale,
                (part.right - part.left) * scale,     (part.bottom - part.top) * scale};
  if (!ClipCopyRect(&cell, bounds.right - bounds.left, bounds.bottom - bounds.top, sheet.width,
                    sheet.height))
    return 0;
  cell.x += bounds.left, cell.y += bounds.top;
  const int32_t maskX = MaskCellX(flake->kind) * scale + (cell.sourceX - colourX);
  const int32_t maskY = MaskCellY(flake->fadeLevel) * scale + (cell.sourceY - colourY);
  BlendWithMask(&WorkSurface, cell.x, cell.y, cell.width, cell.height, &sheet, cell.sourceX,
                cell.sourceY, &sheet, maskX, maskY);
  *drawn = PlatformRect{cell.x, cell.y, cell.x + cell.width, cell.y + cell.height};
  return 1;
}

// The field's restored area in WorkSurface coordinates: the field less one row (see below).
PlatformRect RestoreArea(const FlakeField* field) {
  const int32_t left = kWorkMargin + field->originX, top = kWorkMargin + field->originY;
  return PlatformRect{left, top, left + field->pixelWidth,
                      top + field->pixelHeight - kExtraRowBelowScreen};
}

// What the window shows, in WorkSurface coordinates: the preview's client area, or the screen.
PlatformRect PresentArea(const FlakeField* field, const PlatformRect& client) {
  if (field->isPreview == kRunPreview) {
    return PlatformRect{client.left + kWorkMargin, client.top + kWorkMargin,
                        client.right + kWorkMargin, client.bottom + kWorkMargin};
  }
  return RestoreArea(field);
}

void RestoreBackground(SaverRun* run, const FlakeField* field, const PlatformRect& r) {
  if (field->ptnNum == kBackgroundDesktop) {
    PlatformCopyBlock(run->WorkSurface.dc, r.left, r.top, r.right - r.left, r.bottom - r.top,
                      run->ScreenSurface.dc, r.left - kWorkMargin, r.top - kWorkMargin);
  } else {
    PlatformFillBlack(run->WorkSurface.dc, r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
}

// Fills black every part of `client` (window coordinates) that none of `rects` covers, band by
// band between the rectangles' top and bottom edges.
void BlackenUncovered(PlatformDc windowDc, const PlatformRect* rects, int32_t count,
                      const PlatformRect& client) {
  constexpr int32_t kMostEdges = 2 * kMostMonitors + 2;
  if (count > kMostMonitors) return;  // one rectangle per field
  int32_t edges[kMostEdges];
  int32_t edgeCount = 0;
  edges[edgeCount++] = client.top;
  edges[edgeCount++] = client.bottom;
  for (int32_t i = 0; i < count; ++i) {
    edges[edgeCount++] = std::clamp(rects[i].top, client.top, client.bottom);
    edges[edgeCount++] = std::clamp(rects[i].bottom, client.top, client.bottom);
  }
  std::sort(edges, edges + edgeCount);
  for (int32_t e = 0; e + 1 < edgeCount; ++e) {
    const int32_t top = edges[e], bottom = edges[e + 1];
    if (top == bottom) continue;
    // The rectangles across this band, left to right; the gaps between them are filled.
    int32_t lefts[kMostMonitors], rights[kMostMonitors], across = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (rects[i].top <= top && rects[i].bottom >= bottom && rects[i].left < rects[i].right) {
        int32_t at = across++;
        for (; at > 0 && lefts[at - 1] > rects[i].left; --at) {
          lefts[at] = lefts[at - 1], rights[at] = rights[at - 1];
        }
        lefts[at] = rects[i].left, rights[at] = rects[i].right;
      }
    }
    int32_t x = client.left;
    for (int32_t i = 0; i <= across; ++i) {
      const int32_t gapEnd = i < across ? std::min(lefts[i], client.right) : client.right;
      if (gapEnd > x) PlatformFillBlack(windowDc, x, top, gapEnd - x, bottom - top);
      if (i < across) x = std::max(x, rights[i]);
    }
  }
}

// The flakes fall a few rows a frame and keep their places in the order, so an insertion sort
// from last frame's order costs little more than one pass; a flake come back at the top moves
// to the front.
void SortByTop(FrameDamage* damage) {
  const int32_t count = damage->drawingCount;
  if (damage->byTopCount != count) {
    for (int32_t i = 0; i < count; ++i) damage->byTop[i] = static_cast<int16_t>(i);
    damage->byTopCount = count;
  }
  for (int32_t k = 1; k < count; ++k) {
    const int16_t flake = damage->byTop[k];
    const int32_t top = damage->drawing[flake].top;
    int32_t at = k;
    for (; at > 0 && damage->drawing[damage->byTop[at - 1]].top > top; --at) {
      damage->byTop[at] = damage->byTop[at - 1];
    }
    damage->byTop[at] = flake;
  }
}

// Pixels in units of `scale`, a part unit counting whole: the field reaches the area's far edge.
int32_t Units(int32_t pixels, int32_t scale) {
  return (pixels + scale - 1) / scale;
}

// A field over `width` x `height` pixels of screen (and the extra row below), at `scale` where
// the run has the enlarged sheet for it, else at 1.
void SizeField(const SaverRun& run, FlakeField* field, int32_t scale, int32_t width,
               int32_t height) {
  if (scale < 1 || scale > kMostScale || (scale > 1 && run.scaledSheets[scale].pixels == nullptr))
    scale = 1;
  field->scale = scale;
  field->fieldWidth = Units(width, scale);
  field->fieldHeight = Units(height, scale) + kExtraRowBelowScreen;
  field->pixelWidth = width;
  field->pixelHeight = height + kExtraRowBelowScreen;
}

int CheckStop(void* run) {
  return static_cast<SaverRun*>(run)->stopRequested.load() ? 1 : 0;
}

int SleepAndCheckStop(void* run) {
  PlatformSleep1();
  return CheckStop(run);
}

}  // namespace

void ComposeFlakes(SaverRun* run, FlakeField* field, FrameDamage* damage) {
  if (damage != nullptr) damage->drawingCount = 0;
  // The blends write the WorkSurface's bits directly: the restores the system may still hold
  // back (GDI batches fills) must be on it first.
  PlatformFlushDrawing();
  const PlatformRect area = RestoreArea(field);
  const PlatformRect* within = field->cutAtEdges ? &area : nullptr;
  for (int32_t i = 0; i < field->flakeCount; ++i) {
    Flake* flake = &field->flakes[i];
    if (i + kPrefetchAhead < field->flakeCount)
      PrefetchRowsUnder(*run, field, &field->flakes[i + kPrefetchAhead]);
    PrepareFlake(field, flake);
    int32_t dx = 0, dy = 0;
    FlakeDrawPosition(field, flake, &dx, &dy);
    int32_t x = 0, y = 0;
    CellCorner(field, dx, dy, &x, &y);
    PlatformRect drawn{};
    // A cell wholly off the WorkSurface draws nothing; an empty one keeps the flakes' order.
    if (!DrawFlakeCell(run, flake, field->scale, x, y, within, &drawn))
      drawn = PlatformRect{0, 0, 0, 0};
    if (damage != nullptr) damage->drawing[damage->drawingCount++] = drawn;
    AdvanceFade(field, flake, dy);
  }
  if (damage != nullptr) SortByTop(damage);
}

void StartFrameDamage(SaverRun* run, FrameDamage* damage) {
  run->wholePresentRequested.store(false, std::memory_order_release);  // the first is whole
  damage->drawnCount = 0;
  damage->drawingCount = 0;
  damage->byTopCount = 0;
  damage->restoreWhole = true;
  damage->presentWhole = true;
}

uint32_t SetUpFlakeField(const SaverRun& run, FlakeField* field, const PlatformRect& client) {
  const SaverSettings& saverSettings = run.saverSettings;
  uint32_t frameInterval = 0;  // the 64 Hz ticks
  field->flakeCount = saverSettings.chrNum;
  SizeField(run, field, run.monitorLayout.scales[0], run.screenWidth, run.screenHeight);
  field->dirNum = saverSettings.dirNum;
  field->sinNum = saverSettings.sinNum;
  field->fdoNum = saverSettings.fdoNum;
  field->ptnNum = saverSettings.ptnNum;
  field->isPreview = saverSettings.isPreview;
  if (field->isPreview == kRunPreview) {
    frameInterval = kPreviewFrameInterval;
    field->flakeCount = kPreviewFlakes;
    field->fieldWidth = Units(client.right - client.left, field->scale) + kPreviewFieldMargin;
    field->fieldHeight = Units(client.bottom - client.top, field->scale) + kPreviewFieldMargin;
    field->pixelWidth = field->fieldWidth * field->scale;
    field->pixelHeight = field->fieldHeight * field->scale;
  }
  if (field->flakeCount > kMaxFlakes) field->flakeCount = kMaxFlakes;
  if (field->flakeCount < 0) field->flakeCount = 0;
  field->originX = field->originY = 0;
  field->cutAtEdges = false;
  return frameInterval;
}

int32_t SetUpMonitorFields(const SaverRun& run, FlakeField* fields, const PlatformRect& client) {
  SetUpFlakeField(run, &fields[0], client);
  const MonitorLayout& monitorLayout = run.monitorLayout;
  const int32_t count = monitorLayout.count;
  if (fields[0].isPreview == kRunPreview || count <= 1) return 1;
  for (int32_t i = 0; i < count; ++i) {
    const PlatformRect& m = monitorLayout.monitors[i];
    FlakeField* field = &fields[i];
    if (i > 0) SetUpFlakeField(run, field, client);
    SizeField(run, field, monitorLayout.scales[i], m.right - m.left, m.bottom - m.top);
    field->originX = m.left;
    field->originY = m.top;
    field->cutAtEdges = true;
  }
  return count;
}

// The area restored (and, in full screen, presented) is the field less one row: in full screen
// that row is the extra one below the screen. A preview's field follows the same rule, so its
// restored area ends 63 rows below the client area where the field ends 64 below.
void DrawBackground(SaverRun* run, const FlakeField* field, const FrameDamage* damage) {
  const PlatformRect area = RestoreArea(field);
  if (damage == nullptr || damage->restoreWhole) {
    RestoreBackground(run, field, area);
    return;
  }
  // Everything else in the area is background already: the last restore left it so, and only
  // the last frame's cells have been drawn on since.
  const int32_t count = damage->drawnCount;
  const bool sorted = damage->byTopCount == count;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = sorted ? damage->byTop[k] : k;
    PlatformRect r{};
    const int32_t ahead = k + kPrefetchAhead;
    if (ahead < count &&
        RectIntersection(damage->drawn[sorted ? damage->byTop[ahead] : ahead], area, &r)) {
      PrefetchRect(run->WorkSurface, r);
      if (field->ptnNum == kBackgroundDesktop) {
        PrefetchRect(run->ScreenSurface,
                     PlatformRect{r.left - kWorkMargin, r.top - kWorkMargin, r.right - kWorkMargin,
                                  r.bottom - kWorkMargin});
      }
    }
    if (RectIntersection(damage->drawn[i], area, &r)) RestoreBackground(run, field, r);
  }
}

void PresentWorkSurface(SaverRun* run, const FlakeField* field, const PlatformRect& client,
                        FrameDamage* damage) {
  PresentFields(run, field, 1, client, damage);
}

void PresentFields(SaverRun* run, const FlakeField* fields, int32_t count,
                   const PlatformRect& client, FrameDamage* damages) {
  bool whole =
      damages == nullptr || run->wholePresentRequested.exchange(false, std::memory_order_acq_rel);
  for (int32_t f = 0; f < count && !whole; ++f) whole = damages[f].presentWhole;
  // Where surface pixel 0,0 lies in the window.
  const int32_t shiftX = run->monitorLayout.windowX - kWorkMargin;
  const int32_t shiftY = run->monitorLayout.windowY - kWorkMargin;
  PlatformRect* presentRects = run->presentRects;
  int32_t presented = 0;
  auto add = [presentRects, &presented, shiftX, shiftY](const PlatformRect& r) {  // to the window
    presentRects[presented++] =
        PlatformRect{r.left + shiftX, r.top + shiftY, r.right + shiftX, r.bottom + shiftY};
  };
  for (int32_t f = 0; f < count; ++f) {
    const FlakeField* field = &fields[f];
    const PlatformRect area = PresentArea(field, client);
    if (whole) {
      add(area);
      continue;
    }
    // A flake moves a few pixels a frame, so where it was and where it is overlap: one copy of
    // both together costs less than two. One that came back at the top goes as two.
    const FrameDamage* damage = &damages[f];
    const bool sorted = damage->byTopCount == damage->drawingCount;
    for (int32_t k = 0; k < damage->drawingCount; ++k) {
      const int32_t i = sorted ? damage->byTop[k] : k;
      const PlatformRect& now = damage->drawing[i];
      PlatformRect before = i < damage->drawnCount ? damage->drawn[i] : PlatformRect{0, 0, 0, 0};
      PlatformRect r{};
      if (RectIntersection(before, now, &r)) {
        if (RectIntersection(RectUnion(before, now), area, &r)) add(r);
        continue;
      }
      if (RectIntersection(before, area, &r)) add(r);
      if (RectIntersection(now, area, &r)) add(r);
    }
  }
  // A whole present blackens what no field covers: the other monitors when only the primary has
  // flakes, the corners no monitor shows after a repaint put the picture there. Nothing, when the
  // fields fill the window.
  if (whole) BlackenUncovered(run->windowDc, presentRects, presented, client);
  PlatformCopyBlocks(run->windowDc, presentRects, presented, run->WorkSurface.dc, -shiftX, -shiftY);
  if (damages == nullptr) return;
  for (int32_t f = 0; f < count; ++f) {
    FrameDamage* damage = &damages[f];
    damage->restoreWhole = false;
    damage->presentWhole = false;
    for (int32_t i = 0; i < damage->drawingCount; ++i) damage->drawn[i] = damage->drawing[i];
    damage->drawnCount = damage->drawingCount;
  }
}

uint32_t AnimationWorker(void* context) {
  SaverRun* run = static_cast<SaverRun*>(context);
  FlakeField* fields = run->flakeFields;
  const uint32_t seed = PlatformTickCount();
  SeedRandom(&fields[0], seed);
  FrameClock clock{};
  const uint32_t startTime = PlatformTimerMs();
  PlatformRect client{};
  PlatformClientRect(run->window, &client);
  StartFrameClock(&clock, SetUpFlakeField(*run, &fields[0], client), startTime);
  const int32_t count = SetUpMonitorFields(*run, fields, client);
  FrameDamage* damages = run->frameDamages;
  for (int32_t f = 0; f < count; ++f) StartFrameDamage(run, &damages[f]);

  // The other monitors' flakes are placed at once: the start takes as long as on one monitor.
  for (int32_t f = 1; f < count; ++f) {
    SeedRandom(&fields[f], seed + 0x9E3779B9u * static_cast<uint32_t>(f));
    SpawnFlakes(&fields[f], nullptr, nullptr);
  }
  // Placing the flakes draws nothing and needs no time: a stop is looked for after each, but the
  // first frame is not kept waiting (a pause after each, one timer tick apiece on a default
  // Windows timer, held 200 flakes back over three seconds).
  if (SpawnFlakes(&fields[0], CheckStop, run) != 0) return 0;

  for (;;) {
    if (run->stopRequested.load()) return 0;
    for (int32_t f = 0; f < count; ++f) DrawBackground(run, &fields[f], &damages[f]);
    for (int32_t f = 0; f < count; ++f) ComposeFlakes(run, &fields[f], &damages[f]);
    uint32_t dueAt = 0;
    do {
      if (SleepAndCheckStop(run) != 0) return 0;
      dueAt = PlatformTimerMs();
    } while (!FrameDue(clock, dueAt));
    PresentFields(run, fields, count, client, damages);
    NoteFramePresented(&clock, dueAt, PlatformTimerMs());
    for (int32_t f = 0; f < count; ++f) MoveFlakes(&fields[f]);
  }
}
