// SPDX-License-Identifier: MIT
// Pixel conversion of a bitmap's rows into a drawing surface in the display's format: an ordered
// dither at 16 bits per pixel, exact copies at 24 and 32.
#pragma once

#include <cstdint>

#include "imaging/drawing_surface.h"
#include "platform/platform.h"

// Where a bitmap's colours and rows lie and how they are shaped. The conversion takes this record
// rather than the raw information header so that the small 12-byte header (3-byte colour entries,
// 16-bit sizes) and the larger ones are read alike, and so that it knows how many bytes it may
// read: the caller vouches that `colours` holds `colourCount` entries (the loader checks it against
// the bitmap's length); the rows are checked against `rowBytes` by the conversion itself.
struct BitmapLayout {
  int32_t width;             // pixels
  int32_t height;            // pixels; positive: rows stored bottom-up, the only order converted
  int32_t bitsPerPixel;      // 8 (through the colour table) or 24 (blue, green, red)
  const uint8_t* colours;    // the colour table: blue, green, red first in every entry
  uint32_t colourCount;      // entries in the table; a pixel value at or past it is black
  uint32_t colourEntrySize;  // 4, or 3 for the 12-byte header
  uint32_t rowBytes;         // bytes that may be read from the first stored row on
};

// 0/1 offsets added to a channel's 5-bit base: row v & 7, column the dither cell
// (row offset & 3) x 4 + (column offset & 3).
extern const uint8_t DitherTable[8][16];

// One 8-bit channel value quantised to 5 bits in dither cell `cell`; always 0 to 31.
inline uint32_t QuantiseChannel(uint32_t v, uint32_t cell) {
  return (v >> 3) - (v >= 8 ? 1u : 0u) + DitherTable[v & 7][cell];
}

// Converts width x height pixels of the bitmap, from (sourceX, sourceY) counted from its top-left
// pixel, to (x, y) of `target` (the desktop picture or the sprite sheet), clipped to both.
// 0 when done, also when clipped to nothing or the display depth is not 16, 24 or 32; -1, with
// nothing written, for no surface or one without pixels, a negative corner, a corner past
// either's size, a bitmap that is not 8 or 24 bits, or rows that would be read past `rowBytes`.
int ConvertBitsToSurface(DrawingSurface* target, int32_t x, int32_t y, int32_t width,
                         int32_t height, int32_t sourceX, int32_t sourceY, const uint8_t* rows,
                         const BitmapLayout* layout);
