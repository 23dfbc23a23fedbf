// SPDX-License-Identifier: MIT
// The sprite sheet's pixel art: colour cells, mask rows and the scratch cell, drawn into a plain
// RGB picture. The stored file form lives in sheet_file.h.
#pragma once

#include <cstdint>
#include <vector>

#include "animation/sprite_sheet.h"

struct Rgba {
  uint8_t r;
  uint8_t g;
  uint8_t b;
  uint8_t a;
};

// A top-down picture, row after row, no padding.
struct Picture {
  int32_t width;
  int32_t height;
  std::vector<Rgba> pixels;
};

constexpr int32_t kSheetColumns = 6;
constexpr int32_t kSheetRows = 12;
constexpr int32_t kSheetWidth = kCellSize * kSheetColumns;  // 144
constexpr int32_t kSheetHeight = kCellSize * kSheetRows;    // 288
constexpr int32_t kFadeRows = 9;                            // mask rows 1..9
constexpr uint8_t kScratchGrey = 189;

// Columns, in the order the animation numbers its kinds.
enum SpriteKind { kRabbitFace, kLargeRabbit, kMediumRabbit, kSmallRabbit, kCarrot, kFlower };

// A mask value of row 1 as it appears in mask row `row`, moved off the levels the palette gives
// to colours.
uint8_t ScaleMaskValue(uint8_t value, int32_t row);
// The stored sheet can carry a grey only where the palette has one; `level` or the grey below it.
uint8_t SheetGrey(int32_t level);

Picture MakePicture(int32_t width, int32_t height, Rgba fill);
inline Rgba& PixelAt(Picture* picture, int32_t x, int32_t y) {
  return picture->pixels[y * picture->width + x];
}
inline const Rgba& PixelAt(const Picture& picture, int32_t x, int32_t y) {
  return picture.pixels[y * picture.width + x];
}

// The whole 144 x 288 sheet.
Picture DrawSpriteSheet();

// The sizes of the program icon's images, smallest first.
constexpr int32_t kIconSizes[] = {16, 24, 32, 48, 256};
constexpr int32_t kIconSizeCount = sizeof(kIconSizes) / sizeof(kIconSizes[0]);

// The rabbit face for the program icon, `size` pixels square: 16 (its own small drawing), 24 (the
// sheet's face), 32 (the small drawing doubled), 48 (the sheet's face doubled) or 256 (the sheet's
// face twelve times, its empty margin cut so the face fills the image). Transparent (alpha 0)
// outside the outline. An empty picture for any other size.
Picture DrawIconFace(int32_t size);
