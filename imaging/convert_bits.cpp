// SPDX-License-Identifier: MIT
#include "imaging/convert_bits.h"

#include <algorithm>
#include <cstring>

#include "imaging/byte_order.h"
#include "imaging/clip_rect.h"
#include "imaging/drawing_surface.h"
#include "imaging/pixel_format.h"

const uint8_t DitherTable[8][16] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0},
    {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0},
    {0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0},
    {0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 0},
    {0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1},
    {1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

namespace {

// Blue, green, red of one source pixel: from the colour table for 8 bits, from the row for 24.
inline const uint8_t* SourceColour(const uint8_t* row, int32_t i, int32_t bits,
                                   const uint8_t (*palette)[3]) {
  return bits == 8 ? palette[row[i]] : row + 3 * i;
}

}  // namespace

int ConvertBitsToSurface(DrawingSurface* target, int32_t x, int32_t y, int32_t width,
                         int32_t height, int32_t sourceX, int32_t sourceY, const uint8_t* rows,
                         const BitmapLayout* layout) {
  const DrawingSurface* surface = target;
  if (surface == nullptr || surface->pixels == nullptr) return -1;
  if (layout == nullptr || rows == nullptr) return -1;
  const int32_t bits = layout->bitsPerPixel;
  if (bits != 8 && bits != 24) return -1;
  const int32_t bitmapWidth = layout->width;
  const int32_t bitmapHeight = layout->height;
  if (x < 0 || y < 0 || sourceX < 0 || sourceY < 0) return -1;
  if (x > surface->width || y > surface->height || sourceX > bitmapWidth || sourceY > bitmapHeight)
    return -1;

  // The corners are inside both by now; clipping cuts the far edges only.
  CopyRect rect{x, y, sourceX, sourceY, width, height};
  if (!ClipCopyRect(&rect, surface->width, surface->height, bitmapWidth, bitmapHeight)) return 0;
  width = rect.width;
  height = rect.height;
  const int32_t depth = surface->bitsPerPixel;
  if (depth != 16 && depth != 24 && depth != 32) return 0;

  // Every byte read lies between the start of the lowest stored row used and the end of the
  // highest: check that one span against what the bitmap holds, once.
  const int64_t sourcePixelBytes = bits / 8;
  const int64_t sourceStride = (static_cast<int64_t>(bitmapWidth) * sourcePixelBytes + 3) & ~3LL;
  const int64_t topStoredRow = static_cast<int64_t>(bitmapHeight) - 1 - sourceY;
  const int64_t lastByte =
      topStoredRow * sourceStride + (static_cast<int64_t>(sourceX) + width) * sourcePixelBytes;
  if (lastByte > layout->rowBytes) return -1;

  // The colour table, made safe: entries past the count (or past 256) read as black.
  uint8_t palette[256][3] = {};
  if (bits == 8) {
    if (layout->colours == nullptr || layout->colourEntrySize < 3) return -1;
    const uint32_t count = std::min<uint32_t>(layout->colourCount, 256);
    for (uint32_t k = 0; k < count; ++k)
      std::memcpy(palette[k], layout->colours + k * layout->colourEntrySize, 3);
  }

  uint8_t* targetRow = surface->pixels + static_cast<int64_t>(y) * surface->rowStride +
                       static_cast<int64_t>(x) * surface->bytesPerPixel;
  for (int32_t j = 0; j < height; ++j) {
    // Image rows run down while stored rows run back towards the start of the data.
    const uint8_t* sourceRow =
        rows + (topStoredRow - j) * sourceStride + sourceX * sourcePixelBytes;
    if (depth == 16) {
      const uint32_t cellRow = static_cast<uint32_t>(j & 3) * 4;
      for (int32_t i = 0; i < width; ++i) {
        const uint8_t* c = SourceColour(sourceRow, i, bits, palette);
        const uint32_t cell = cellRow + static_cast<uint32_t>(i & 3);
        PutLe16(targetRow + 2 * i, Pack555(QuantiseChannel(c[2], cell), QuantiseChannel(c[1], cell),
                                           QuantiseChannel(c[0], cell)));
      }
    } else if (depth == 24 && bits == 24) {
      std::memcpy(targetRow, sourceRow, static_cast<size_t>(width) * 3);
    } else if (depth == 24) {
      for (int32_t i = 0; i < width; ++i) std::memcpy(targetRow + 3 * i, palette[sourceRow[i]], 3);
    } else {
      for (int32_t i = 0; i < width; ++i) {
        std::memcpy(targetRow + 4 * i, SourceColour(sourceRow, i, bits, palette), 3);
        targetRow[4 * i + 3] = 0;
      }
    }
    targetRow += surface->rowStride;
  }
  return 0;
}
