#include "animation/frame_loop.h"

#include <algorithm>

#include "animation/frame_clock.h"
#include "animation/sprite_sheet.h"
#include "imaging/blend_with_mask.h"
#include "imaging/clip_rect.h"
#include "imaging/drawing_surface.h"
#include "settings/saver_settings.h"
#include "shell/saver_lifecycle.h"

std::atomic<bool> stopRequested{false};
std::atomic<bool> wholePresentRequested{false};
FlakeField flakeField;

namespace {

FrameDamage frameDamage;  // the worker's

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

void PrefetchRowsUnder(const FlakeField* field, const Flake* flake) {
  int32_t dx = 0, dy = 0;
  FlakeDrawPosition(field, flake, &dx, &dy);
  PrefetchRect(WorkSurface, PlatformRect{dx, dy, dx + kCellSize, dy + kCellSize});
}

// The flake's colour cell blended through its mask cell straight onto the WorkSurface at (dx, dy).
// This gives the bytes the round trip through the scratch cell gave (copy the cell under the
// flake out, blend, copy it back) without its two copies: the blend of a pixel depends only on
// that pixel, and the cell is cut where those copies cut it, at the WorkSurface's edges (a
// preview nearly as large as the screen puts cells partly outside).
// Returns 0 when no pixel of the cell lies on the WorkSurface, else 1 with the part drawn in
// *drawn.
int DrawFlakeCell(const Flake* flake, int32_t dx, int32_t dy, PlatformRect* drawn) {
  CopyRect cell{dx, dy, ColourCellX(flake->kind), ColourCellY(), kCellSize, kCellSize};
  if (!ClipCopyRect(&cell, WorkSurface.width, WorkSurface.height, SpriteSurface.width,
                    SpriteSurface.height))
    return 0;
  const int32_t maskX = MaskCellX(flake->kind) + (cell.sourceX - ColourCellX(flake->kind));
  const int32_t maskY = MaskCellY(flake->fadeLevel) + (cell.sourceY - ColourCellY());
  BlendWithMask(WorkSurface.dc, cell.x, cell.y, cell.width, cell.height, SpriteSurface.dc,
                cell.sourceX, cell.sourceY, SpriteSurface.dc, maskX, maskY);
  *drawn = PlatformRect{cell.x, cell.y, cell.x + cell.width, cell.y + cell.height};
  return 1;
}

// The part of `r` inside `area`; false when nothing is left.
bool Intersect(const PlatformRect& r, const PlatformRect& area, PlatformRect* out) {
  *out = PlatformRect{std::max(r.left, area.left), std::max(r.top, area.top),
                      std::min(r.right, area.right), std::min(r.bottom, area.bottom)};
  return out->left < out->right && out->top < out->bottom;
}

bool Overlap(const PlatformRect& a, const PlatformRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The field's restored area in WorkSurface coordinates: the field less one row (see below).
PlatformRect RestoreArea(const FlakeField* field) {
  return PlatformRect{kWorkMargin, kWorkMargin, kWorkMargin + field->fieldWidth,
                      kWorkMargin + field->fieldHeight - kExtraRowBelowScreen};
}

// What the window shows, in WorkSurface coordinates: the preview's client area, or the screen.
PlatformRect PresentArea(const FlakeField* field, const PlatformRect& client) {
  if (field->isPreview == kRunPreview) {
    return PlatformRect{client.left + kWorkMargin, client.top + kWorkMargin,
                        client.right + kWorkMargin, client.bottom + kWorkMargin};
  }
  return RestoreArea(field);
}

void RestoreBackground(const FlakeField* field, const PlatformRect& r) {
  if (field->ptnNum == kBackgroundDesktop) {
    PlatformCopyBlock(WorkSurface.dc, r.left, r.top, r.right - r.left, r.bottom - r.top,
                      ScreenSurface.dc, r.left - kWorkMargin, r.top - kWorkMargin);
  } else {
    PlatformFillBlack(WorkSurface.dc, r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
}

int SleepAndCheckStop() {
  PlatformSleep1();
  return stopRequested.load() ? 1 : 0;
}

}  // namespace

void ComposeFlakes(FlakeField* field, FrameDamage* damage) {
  if (damage != nullptr) damage->drawingCount = 0;
  for (int32_t i = 0; i < field->flakeCount; ++i) {
    Flake* flake = &field->flakes[i];
    if (i + kPrefetchAhead < field->flakeCount)
      PrefetchRowsUnder(field, &field->flakes[i + kPrefetchAhead]);
    PrepareFlake(field, flake);
    int32_t dx = 0, dy = 0;
    FlakeDrawPosition(field, flake, &dx, &dy);
    PlatformRect drawn{};
    // A cell wholly off the WorkSurface draws nothing; an empty one keeps the flakes' order.
    if (!DrawFlakeCell(flake, dx, dy, &drawn)) drawn = PlatformRect{0, 0, 0, 0};
    if (damage != nullptr) damage->drawing[damage->drawingCount++] = drawn;
    AdvanceFade(field, flake, dy);
  }
}

void StartFrameDamage(FrameDamage* damage) {
  wholePresentRequested.store(false, std::memory_order_release);  // the first present is whole
  damage->drawnCount = 0;
  damage->drawingCount = 0;
  damage->restoreWhole = true;
  damage->presentWhole = true;
}

uint32_t SetUpFlakeField(FlakeField* field, const PlatformRect& client) {
  uint32_t frameInterval = 0;  // the 64 Hz ticks
  field->flakeCount = saverSettings.chrNum;
  field->fieldWidth = screenWidth;
  field->fieldHeight = screenHeight + kExtraRowBelowScreen;
  field->dirNum = saverSettings.dirNum;
  field->sinNum = saverSettings.sinNum;
  field->fdoNum = saverSettings.fdoNum;
  field->ptnNum = saverSettings.ptnNum;
  field->isPreview = saverSettings.isPreview;
  if (field->isPreview == kRunPreview) {
    frameInterval = kPreviewFrameInterval;
    field->flakeCount = kPreviewFlakes;
    field->fieldWidth = client.right - client.left + kPreviewFieldMargin;
    field->fieldHeight = client.bottom - client.top + kPreviewFieldMargin;
  }
  if (field->flakeCount > kMaxFlakes) field->flakeCount = kMaxFlakes;
  if (field->flakeCount < 0) field->flakeCount = 0;
  return frameInterval;
}

// The area restored (and, in full screen, presented) is the field less one row: in full screen
// that row is the extra one below the screen. A preview's field follows the same rule, so its
// restored area ends 63 rows below the client area where the field ends 64 below.
void DrawBackground(const FlakeField* field, const FrameDamage* damage) {
  const PlatformRect area = RestoreArea(field);
  if (damage == nullptr || damage->restoreWhole) {
    RestoreBackground(field, area);
    return;
  }
  // Everything else in the area is background already: the last restore left it so, and only
  // the last frame's cells have been drawn on since.
  for (int32_t i = 0; i < damage->drawnCount; ++i) {
    PlatformRect r{};
    if (i + kPrefetchAhead < damage->drawnCount &&
        Intersect(damage->drawn[i + kPrefetchAhead], area, &r)) {
      PrefetchRect(WorkSurface, r);
      if (field->ptnNum == kBackgroundDesktop) {
        PrefetchRect(ScreenSurface, PlatformRect{r.left - kWorkMargin, r.top - kWorkMargin,
                                                 r.right - kWorkMargin, r.bottom - kWorkMargin});
      }
    }
    if (Intersect(damage->drawn[i], area, &r)) RestoreBackground(field, r);
  }
}

void PresentWorkSurface(const FlakeField* field, const PlatformRect& client, FrameDamage* damage) {
  const PlatformRect area = PresentArea(field, client);
  const bool whole = damage == nullptr || damage->presentWhole ||
                     wholePresentRequested.exchange(false, std::memory_order_acq_rel);
  if (whole) {
    PlatformCopyBlock(windowDc, area.left - kWorkMargin, area.top - kWorkMargin,
                      area.right - area.left, area.bottom - area.top, WorkSurface.dc, area.left,
                      area.top);
  } else {
    // A flake moves a few pixels a frame, so where it was and where it is overlap: one copy of
    // both together costs less than two. One that came back at the top goes as two.
    int32_t count = 0;
    auto add = [damage, &count](const PlatformRect& r) {  // to window coordinates
      damage->present[count++] = PlatformRect{r.left - kWorkMargin, r.top - kWorkMargin,
                                              r.right - kWorkMargin, r.bottom - kWorkMargin};
    };
    for (int32_t i = 0; i < damage->drawingCount; ++i) {
      const PlatformRect& now = damage->drawing[i];
      PlatformRect before = i < damage->drawnCount ? damage->drawn[i] : PlatformRect{0, 0, 0, 0};
      PlatformRect r{};
      if (Overlap(before, now)) {
        const PlatformRect both{std::min(before.left, now.left), std::min(before.top, now.top),
                                std::max(before.right, now.right),
                                std::max(before.bottom, now.bottom)};
        if (Intersect(both, area, &r)) add(r);
        continue;
      }
      if (Intersect(before, area, &r)) add(r);
      if (Intersect(now, area, &r)) add(r);
    }
    PlatformCopyBlocks(windowDc, damage->present, count, WorkSurface.dc, kWorkMargin, kWorkMargin);
  }
  if (damage == nullptr) return;
  damage->restoreWhole = false;
  damage->presentWhole = false;
  for (int32_t i = 0; i < damage->drawingCount; ++i) damage->drawn[i] = damage->drawing[i];
  damage->drawnCount = damage->drawingCount;
}

uint32_t AnimationWorker(PlatformWindow window) {
  FlakeField* field = &flakeField;
  SeedRandom(field, PlatformTickCount());
  FrameClock clock{};
  const uint32_t startTime = PlatformTimerMs();
  PlatformRect client{};
  PlatformClientRect(window, &client);
  StartFrameClock(&clock, SetUpFlakeField(field, client), startTime);
  FrameDamage* damage = &frameDamage;
  StartFrameDamage(damage);

  if (SpawnFlakes(field, SleepAndCheckStop) != 0) return 0;

  for (;;) {
    if (stopRequested.load()) return 0;
    DrawBackground(field, damage);
    ComposeFlakes(field, damage);
    uint32_t dueAt = 0;
    do {
      if (SleepAndCheckStop() != 0) return 0;
      dueAt = PlatformTimerMs();
    } while (!FrameDue(clock, dueAt));
    PresentWorkSurface(field, client, damage);
    NoteFramePresented(&clock, dueAt, PlatformTimerMs());
    MoveFlakes(field);
  }
}
