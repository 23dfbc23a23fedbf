// SPDX-License-Identifier: MIT
#include "imaging/load_bitmap.h"

#include "imaging/byte_order.h"

BitmapRefusal CheckBitmapForLoader(const uint8_t* image, uint32_t length, LoaderBitmap* bitmap) {
  *bitmap = LoaderBitmap{};
  // The header reader refuses what is too short, has no "BM", or an information header size
  // below 12, from 13 to 15, or past the end; told apart here only to say which.
  BmpHeader& header = bitmap->header;
  if (ReadBmpHeader(image, length, &header) != 0) {
    if (image == nullptr || length < 2 || image[0] != 'B' || image[1] != 'M')
      return kBitmapNoSignature;
    if (length >= kBmpFileHeaderSize + 4) {
      header.infoSize = Le32(image + kBmpFileHeaderSize);
      if (header.infoSize < 12 || (header.infoSize > 12 && header.infoSize < 16))
        return kBitmapHeaderSize;
    }
    return kBitmapHeaderCut;
  }
  const uint8_t* info = image + kBmpFileHeaderSize;
  const uint64_t available = length - kBmpFileHeaderSize;  // bytes from the information header on
  const uint32_t headerSize = header.infoSize;

  BitmapLayout& layout = bitmap->layout;
  layout.width = header.width;
  layout.height = header.height;
  layout.bitsPerPixel = static_cast<int32_t>(header.bitCount);
  layout.colourEntrySize = header.colourEntrySize;
  uint32_t colourCount = header.coloursUsed;  // the 12-byte header has no colours-used field
  // Anything else would be taken for 24-bit rows and give no faithful picture.
  if (layout.bitsPerPixel != 8 && layout.bitsPerPixel != 24) return kBitmapDepth;
  if (header.compression != 0) return kBitmapCompressed;
  if (colourCount == 0 && layout.bitsPerPixel == 8) colourCount = 256;
  // Past 256 an 8-bit pixel could not name the entries, and where the rows start is doubtful.
  if (layout.bitsPerPixel == 8 && colourCount > 256) return kBitmapTooManyColours;

  const uint64_t rowsAt = headerSize + static_cast<uint64_t>(layout.colourEntrySize) * colourCount;
  if (rowsAt > available) return kBitmapColoursCut;
  const uint64_t rowBytes = available - rowsAt;
  // The rows the header claims must all be there. A negative height or width is left to the
  // conversion, which refuses it without reading.
  if (layout.width > 0 && layout.height > 0) {
    const uint64_t stride =
        (static_cast<uint64_t>(layout.width) * static_cast<uint64_t>(layout.bitsPerPixel / 8) + 3) &
        ~3ULL;
    if (static_cast<uint64_t>(layout.height) > rowBytes / stride) return kBitmapRowsCut;
  }
  layout.colours = info + headerSize;
  layout.colourCount = colourCount;
  layout.rowBytes = static_cast<uint32_t>(rowBytes);
  bitmap->rows = info + rowsAt;
  return kBitmapLoads;
}

int LoadBitmapToSurface(DrawingSurface* target, uint16_t x, uint16_t y, const uint8_t* bitmap,
                        uint32_t length) {
  LoaderBitmap read{};
  if (CheckBitmapForLoader(bitmap, length, &read) != kBitmapLoads) return -1;
  // The whole bitmap, its sizes cut to their low 16 bits.
  ConvertBitsToSurface(target, x, y, static_cast<uint16_t>(read.layout.width),
                       static_cast<uint16_t>(read.layout.height), 0, 0, read.rows, &read.layout);
  return 0;
}
