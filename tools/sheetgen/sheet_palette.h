// SPDX-License-Identifier: MIT
// The sheet's 256-entry palette: every grey at its own index, except a few indices lent to the
// colours of the colour cells. Mask values avoid those few greys (SheetGrey).
#pragma once

#include <cstdint>

#include "tools/sheetgen/sprite_art.h"

// Colours of the colour cells, by what they paint.
constexpr Rgba kBlack = {0, 0, 0, 255};
constexpr Rgba kWhite = {255, 255, 255, 255};
constexpr Rgba kInnerEarPink = {247, 160, 178, 255};
constexpr Rgba kCheekPink = {255, 204, 214, 255};
constexpr Rgba kCarrotOrange = {250, 138, 28, 255};
constexpr Rgba kCarrotLight = {255, 184, 92, 255};
constexpr Rgba kCarrotBrown = {164, 78, 22, 255};
constexpr Rgba kLeafGreen = {58, 178, 62, 255};
constexpr Rgba kLeafLight = {132, 216, 104, 255};
constexpr Rgba kFlowerCream = {255, 249, 222, 255};
constexpr Rgba kPetalSeam = {246, 228, 186, 255};
constexpr Rgba kFlowerAmber = {236, 140, 18, 255};
constexpr Rgba kFlowerYellow = {255, 206, 54, 255};
constexpr Rgba kFlowerPale = {255, 234, 150, 255};

struct PaletteColour {
  uint8_t index;  // a grey level the masks never use
  Rgba colour;
};

extern const PaletteColour kSheetColours[];
extern const int32_t kSheetColourCount;

// The full palette, entry i at palette[i].
void SheetPalette(Rgba palette[256]);
// The palette index of `colour`, or -1 when the palette cannot show it.
int32_t SheetPaletteIndex(Rgba colour);
