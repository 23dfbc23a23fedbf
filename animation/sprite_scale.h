// SPDX-License-Identifier: MIT
// Sprites that keep their size on high-DPI screens: at scale N every sprite pixel covers N x N
// screen pixels, and the field runs in units of N pixels, so the flakes over a W x H screen are
// the flakes of a W/N x H/N screen enlarged N times. The picture under them keeps the screen's
// own pixels.
#pragma once

#include <cstdint>

#include "animation/flake_model.h"
#include "animation/saver_run.h"
#include "animation/sprite_sheet.h"
#include "imaging/drawing_surface.h"
#include "platform/platform.h"

// The part of the sheet the flakes are drawn from: a colour row and the mask rows of every fade
// level, one column per kind.
constexpr int32_t kSheetCellsWidth = kFlakeKinds * kCellSize;
constexpr int32_t kSheetCellsHeight = (kMaxFadeLevel + 2) * kCellSize;

// The scale of a monitor of `dpi` dots per inch: dpi / 96 rounded to the nearest whole number,
// halves up (150 % gives 2, 125 % gives 1), at least 1 and at most kMostScale.
int32_t ScaleForDpi(int32_t dpi);
// The scale a run uses on a monitor of `dpi`: the SCALE setting where it fixes one (1..kMostScale),
// else the monitor's.
int32_t ScaleFor(int32_t scaleSetting, int32_t dpi);

// Makes `scaled` (compatible with `windowDc`, in the sheet's depth) and fills it with the sheet's
// cells enlarged `scale` times by repeating pixels. 0, or -1 when it cannot be made (nothing then
// is left acquired).
int MakeScaledSheet(DrawingSurface* scaled, const DrawingSurface& sheet, PlatformDc windowDc,
                    int32_t scale);
// What the frames need of the run's loaded SpriteSurface: each cell's drawn part (cellBounds) and
// the enlarged sheets the monitors' scales need (scaledSheets; a field whose sheet cannot be made
// draws at scale 1).
void PrepareSpriteCells(SaverRun* run);
