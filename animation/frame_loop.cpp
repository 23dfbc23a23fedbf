#include "animation/frame_loop.h"

#include "animation/frame_clock.h"
#include "animation/sprite_sheet.h"
#include "imaging/blend_with_mask.h"
#include "imaging/clip_rect.h"
#include "imaging/drawing_surface.h"
#include "settings/saver_settings.h"
#include "shell/saver_lifecycle.h"

std::atomic<bool> stopRequested{false};
FlakeField flakeField;

namespace {

constexpr int32_t kPreviewFlakes = 20;
// The field runs past the preview's client area by this much on the right and at the bottom.
constexpr int32_t kPreviewFieldMargin = 64;

// How many flakes ahead the rows under a flake are asked for.
constexpr int32_t kPrefetchAhead = 2;

// The screen copy at the start of a frame has pushed the WorkSurface out of the nearer caches;
// asking for the rows under a flake that comes a little later lets its copy into the scratch cell
// find them there. A hint only: the frame is the same without it.
void PrefetchRowsUnder(const FlakeField* field, const Flake* flake) {
  int32_t dx = 0, dy = 0;
  FlakeDrawPosition(field, flake, &dx, &dy);
  const DrawingSurface& work = WorkSurface;
  if (work.pixels == nullptr || dx + kCellSize > work.width || dy + kCellSize > work.height) return;
  const uint8_t* row = work.pixels + static_cast<int64_t>(dy) * work.rowStride +
                       static_cast<int64_t>(dx) * work.bytesPerPixel;
  const int32_t lastByte = kCellSize * work.bytesPerPixel - 1;
  for (int32_t r = 0; r < kCellSize; ++r, row += work.rowStride) {
    __builtin_prefetch(row);
    __builtin_prefetch(row + lastByte);
  }
}

// The flake's colour cell blended through its mask cell straight onto the WorkSurface at (dx, dy).
// This gives the bytes the round trip through the scratch cell gave (copy the cell under the
// flake out, blend, copy it back) without its two copies: the blend of a pixel depends only on
// that pixel, and the cell is cut where those copies cut it, at the WorkSurface's edges (a
// preview nearly as large as the screen puts cells partly outside).
void DrawFlakeCell(const Flake* flake, int32_t dx, int32_t dy) {
  CopyRect cell{dx, dy, ColourCellX(flake->kind), ColourCellY(), kCellSize, kCellSize};
  if (!ClipCopyRect(&cell, WorkSurface.width, WorkSurface.height, SpriteSurface.width,
                    SpriteSurface.height))
    return;
  const int32_t maskX = MaskCellX(flake->kind) + (cell.sourceX - ColourCellX(flake->kind));
  const int32_t maskY = MaskCellY(flake->fadeLevel) + (cell.sourceY - ColourCellY());
  BlendWithMask(WorkSurface.dc, cell.x, cell.y, cell.width, cell.height, SpriteSurface.dc,
                cell.sourceX, cell.sourceY, SpriteSurface.dc, maskX, maskY);
}

int SleepAndCheckStop() {
  PlatformSleep1();
  return stopRequested.load() ? 1 : 0;
}

}  // namespace

void ComposeFlakes(FlakeField* field) {
  for (int32_t i = 0; i < field->flakeCount; ++i) {
    Flake* flake = &field->flakes[i];
    if (i + kPrefetchAhead < field->flakeCount)
      PrefetchRowsUnder(field, &field->flakes[i + kPrefetchAhead]);
    PrepareFlake(field, flake);
    int32_t dx = 0, dy = 0;
    FlakeDrawPosition(field, flake, &dx, &dy);
    DrawFlakeCell(flake, dx, dy);
    AdvanceFade(field, flake, dy);
  }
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
void DrawBackground(const FlakeField* field) {
  if (field->ptnNum == kBackgroundDesktop) {
    PlatformCopyBlock(WorkSurface.dc, kWorkMargin, kWorkMargin, field->fieldWidth,
                      field->fieldHeight - kExtraRowBelowScreen, ScreenSurface.dc, 0, 0);
  } else {
    PlatformFillBlack(WorkSurface.dc, kWorkMargin, kWorkMargin, field->fieldWidth,
                      field->fieldHeight - kExtraRowBelowScreen);
  }
}

void PresentWorkSurface(const FlakeField* field, const PlatformRect& client) {
  if (field->isPreview == kRunPreview) {
    PlatformCopyBlock(windowDc, client.left, client.top, client.right - client.left,
                      client.bottom - client.top, WorkSurface.dc, client.left + kWorkMargin,
                      client.top + kWorkMargin);
  } else {
    PlatformCopyBlock(windowDc, 0, 0, field->fieldWidth, field->fieldHeight - kExtraRowBelowScreen,
                      WorkSurface.dc, kWorkMargin, kWorkMargin);
  }
}

uint32_t AnimationWorker(PlatformWindow window) {
  FlakeField* field = &flakeField;
  SeedRandom(field, PlatformTickCount());
  FrameClock clock{};
  const uint32_t startTime = PlatformTimerMs();
  PlatformRect client{};
  PlatformClientRect(window, &client);
  StartFrameClock(&clock, SetUpFlakeField(field, client), startTime);

  if (SpawnFlakes(field, SleepAndCheckStop) != 0) return 0;

  for (;;) {
    if (stopRequested.load()) return 0;
    DrawBackground(field);
    ComposeFlakes(field);
    uint32_t dueAt = 0;
    do {
      if (SleepAndCheckStop() != 0) return 0;
      dueAt = PlatformTimerMs();
    } while (!FrameDue(clock, dueAt));
    PresentWorkSurface(field, client);
    NoteFramePresented(&clock, dueAt, PlatformTimerMs());
    MoveFlakes(field);
  }
}
