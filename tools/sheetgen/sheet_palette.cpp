// SPDX-License-Identifier: MIT
#include "tools/sheetgen/sheet_palette.h"

// Odd levels, never two side by side, and none of the full mask levels or the scratch grey, so
// that a mask value landing on one can always step down to a free grey.
const PaletteColour kSheetColours[] = {
    {133, kInnerEarPink}, {137, kCheekPink},   {141, kCarrotOrange}, {145, kCarrotLight},
    {149, kCarrotBrown},  {157, kLeafGreen},   {161, kLeafLight},    {165, kFlowerCream},
    {169, kPetalSeam},    {173, kFlowerAmber}, {183, kFlowerYellow}, {187, kFlowerPale},
};
const int32_t kSheetColourCount = sizeof(kSheetColours) / sizeof(kSheetColours[0]);

namespace {

bool IsColourSlot(int32_t level) {
  for (int32_t i = 0; i < kSheetColourCount; ++i) {
    if (kSheetColours[i].index == level) return true;
  }
  return false;
}

bool SameColour(Rgba a, Rgba b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

}  // namespace

uint8_t SheetGrey(int32_t level) {
  if (level < 0) level = 0;
  if (level > 255) level = 255;
  if (IsColourSlot(level)) --level;
  return static_cast<uint8_t>(level);
}

void SheetPalette(Rgba palette[256]) {
  for (int32_t i = 0; i < 256; ++i) {
    const uint8_t v = static_cast<uint8_t>(i);
    palette[i] = Rgba{v, v, v, 255};
  }
  for (int32_t i = 0; i < kSheetColourCount; ++i) {
    palette[kSheetColours[i].index] = kSheetColours[i].colour;
  }
}

int32_t SheetPaletteIndex(Rgba colour) {
  if (colour.r == colour.g && colour.g == colour.b && !IsColourSlot(colour.r)) return colour.r;
  for (int32_t i = 0; i < kSheetColourCount; ++i) {
    if (SameColour(kSheetColours[i].colour, colour)) return kSheetColours[i].index;
  }
  return -1;
}
