// SPDX-License-Identifier: MIT
#include "animation/sprite_scale.h"

#include <algorithm>
#include <cstring>

#include "settings/saver_settings.h"

// Picks a whole-number sprite scale from the setting or the monitor's dpi, and readies a loaded
// sheet for drawing. PrepareSpriteCells first measures which part of each mask cell is not zero,
// then builds one enlarged copy of the cells per scale above 1. The sheet's pixels and the
// layout's scales must therefore be in place before it runs. The bounds stay in unscaled cell
// pixels, whatever scale a monitor uses.
int32_t ScaleForDpi(int32_t dpi) {
  constexpr int32_t kBaseDpi = 96;
  // Adding half the base rounds to nearest: 144 gives 192 / 96 = 2, 143 gives 191 / 96 = 1.
  const int32_t scale = (dpi + kBaseDpi / 2) / kBaseDpi;
  return scale < 1 ? 1 : scale > kMostScale ? kMostScale : scale;
}

int32_t ScaleFor(int32_t scaleSetting, int32_t dpi) {
  if (scaleSetting >= 1 && scaleSetting <= kMostScale) return scaleSetting;
  return ScaleForDpi(dpi);
}

namespace {

// The mask's weight at (x, y) of the sheet, as the blend reads it.
uint32_t MaskWeight(const DrawingSurface& sheet, int32_t x, int32_t y) {
  const uint8_t* p = sheet.pixels + static_cast<int64_t>(y) * sheet.rowStride +
                     static_cast<int64_t>(x) * sheet.bytesPerPixel;
  return sheet.bitsPerPixel == 16 ? p[0] & 0x1Fu : p[0];
}

void MeasureCells(SaverRun* run) {
  const DrawingSurface& sheet = run->SpriteSurface;
  // Leaving here keeps cellBoundsKnown false, so cells still count as whole.
  if (sheet.pixels == nullptr || sheet.width < kSheetCellsWidth || sheet.height < kSheetCellsHeight)
    return;
  for (int32_t kind = 0; kind < kFlakeKinds; ++kind) {
    for (int32_t fade = 0; fade <= kMaxFadeLevel; ++fade) {
      // Starts inside out, so the first weighted pixel sets all four edges; a cell without one
      // keeps left 24 above right 0.
      PlatformRect bounds{kCellSize, kCellSize, 0, 0};
      for (int32_t y = 0; y < kCellSize; ++y) {
        for (int32_t x = 0; x < kCellSize; ++x) {
          if (MaskWeight(sheet, MaskCellX(kind) + x, MaskCellY(fade) + y) == 0) continue;
          bounds.left = std::min(bounds.left, x), bounds.top = std::min(bounds.top, y);
          // Right and bottom are exclusive: weights in columns 5 to 18 give left 5, right 19.
          bounds.right = std::max(bounds.right, x + 1);
          bounds.bottom = std::max(bounds.bottom, y + 1);
        }
      }
      if (bounds.left >= bounds.right) bounds = PlatformRect{0, 0, 0, 0};  // draws nothing
      run->cellBounds[kind][fade] = bounds;
    }
  }
  run->cellBoundsKnown = true;
}

}  // namespace

void PrepareSpriteCells(SaverRun* run) {
  MeasureCells(run);
  const int32_t fields = run->saverSettings.isPreview == kRunPreview ? 1 : run->monitorLayout.count;
  for (int32_t i = 0; i < fields; ++i) {
    const int32_t scale = run->monitorLayout.scales[i];
    // Monitors of equal scale share one sheet, as the dc test skips a scale already made.
    if (scale > 1 && scale <= kMostScale && run->scaledSheets[scale].dc == nullptr)
      MakeScaledSheet(&run->scaledSheets[scale], run->SpriteSurface, run->windowDc, scale);
  }
}

int MakeScaledSheet(DrawingSurface* scaled, const DrawingSurface& sheet, PlatformDc windowDc,
                    int32_t scale) {
  if (sheet.pixels == nullptr || scale < 1 || sheet.width < kSheetCellsWidth ||
      sheet.height < kSheetCellsHeight)
    return -1;
  if (CreateDrawingSurface(scaled, windowDc, kSheetCellsWidth * scale, kSheetCellsHeight * scale,
                           sheet.bitsPerPixel) != 0)
    return -1;
  // The blends read the bits directly: whatever the system holds back goes first.
  PlatformFlushDrawing();
  const int32_t bytes = sheet.bytesPerPixel;
  for (int32_t y = 0; y < kSheetCellsHeight; ++y) {
    const uint8_t* from = sheet.pixels + static_cast<int64_t>(y) * sheet.rowStride;
    // Sheet row y starts at scaled row y * scale: at scale 2, pixel (3, 5) fills columns 6 and 7
    // of rows 10 and 11.
    uint8_t* to = scaled->pixels + static_cast<int64_t>(y) * scale * scaled->rowStride;
    for (int32_t x = 0; x < kSheetCellsWidth; ++x) {
      for (int32_t k = 0; k < scale; ++k)
        std::memcpy(to + (static_cast<int64_t>(x) * scale + k) * bytes, from + x * bytes,
                    static_cast<size_t>(bytes));
    }
    // The row widened above is repeated below itself, pixels only, without the stride's padding.
    for (int32_t k = 1; k < scale; ++k)
      std::memcpy(to + static_cast<int64_t>(k) * scaled->rowStride, to,
                  static_cast<size_t>(kSheetCellsWidth) * scale * bytes);
  }
  return 0;
}
