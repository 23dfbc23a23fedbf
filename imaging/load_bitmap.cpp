#include "imaging/load_bitmap.h"

#include "imaging/bmp_header.h"
#include "imaging/convert_bits.h"

int LoadBitmapToSurface(PlatformDc target, uint16_t x, uint16_t y, const uint8_t* bitmap,
                        uint32_t length) {
  // The header reader refuses what is too short, has no "BM", or an information header size
  // below 12, from 13 to 15, or past the end.
  BmpHeader header{};
  if (ReadBmpHeader(bitmap, length, &header) != 0) return -1;
  const uint8_t* info = bitmap + kBmpFileHeaderSize;
  const uint64_t available = length - kBmpFileHeaderSize;  // bytes from the information header on
  const uint32_t headerSize = header.infoSize;

  BitmapLayout layout{};
  layout.width = header.width;
  layout.height = header.height;
  layout.bitsPerPixel = static_cast<int32_t>(header.bitCount);
  layout.colourEntrySize = header.colourEntrySize;
  const uint32_t compression = header.compression;
  uint32_t colourCount = header.coloursUsed;  // the 12-byte header has no colours-used field
  // Anything else would be taken for 24-bit rows and give no faithful picture.
  if (layout.bitsPerPixel != 8 && layout.bitsPerPixel != 24) return -1;
  if (compression != 0) return -1;
  if (colourCount == 0 && layout.bitsPerPixel == 8) colourCount = 256;
  // Past 256 an 8-bit pixel could not name the entries, and where the rows start is doubtful.
  if (layout.bitsPerPixel == 8 && colourCount > 256) return -1;

  const uint64_t rowsAt = headerSize + static_cast<uint64_t>(layout.colourEntrySize) * colourCount;
  if (rowsAt > available) return -1;
  const uint64_t rowBytes = available - rowsAt;
  // The rows the header claims must all be there. A negative height or width is left to the
  // conversion, which refuses it without reading.
  if (layout.width > 0 && layout.height > 0) {
    const uint64_t stride =
        (static_cast<uint64_t>(layout.width) * static_cast<uint64_t>(layout.bitsPerPixel / 8) + 3) &
        ~3ULL;
    if (static_cast<uint64_t>(layout.height) > rowBytes / stride) return -1;
  }
  layout.colours = info + headerSize;
  layout.colourCount = colourCount;
  layout.rowBytes = static_cast<uint32_t>(rowBytes);

  // The whole bitmap, its sizes cut to their low 16 bits.
  ConvertBitsToSurface(target, x, y, static_cast<uint16_t>(layout.width),
                       static_cast<uint16_t>(layout.height), 0, 0, info + rowsAt, &layout);
  return 0;
}
