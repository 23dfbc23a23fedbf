// SPDX-License-Identifier: MIT
// File forms the generator writes: the sheet as an 8-bit palette bitmap, and the program icon.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/sheetgen/sprite_art.h"

constexpr uint32_t kSheetFileSize = 42550;
constexpr uint32_t kSheetPixelOffset = 1078;  // 14 + 40 + 256 x 4

// The sheet as a bitmap file image: 40-byte info header, 256-entry palette, 8 bits per pixel,
// bottom-up. 0 when done; -1 when a pixel has no entry in the palette.
int EncodeSheetBitmap(const Picture& sheet, std::vector<uint8_t>* file);

// Reads back an 8-bit palette bitmap of either row order. 0 when done; -1 when the bytes are not
// one.
int DecodeSheetBitmap(const std::vector<uint8_t>& file, Picture* sheet);

// An icon file holding `count` square images: up to 255 pixels as 32-bit BGRA with a 1-bit AND
// mask (set where alpha is 0), 256 as a PNG, as Windows keeps its own large icons. 0 when done;
// -1 when an image is not square, larger than 256 or cannot be compressed.
int EncodeIcon(const Picture images[], int32_t count, std::vector<uint8_t>* file);
