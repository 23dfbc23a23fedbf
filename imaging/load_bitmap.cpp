#include "imaging/load_bitmap.h"

#include "imaging/convert_bits.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;

uint32_t Little16(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8;
}
uint32_t Little32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

int LoadBitmapToSurface(PlatformDc target, uint16_t x, uint16_t y, const uint8_t* bitmap,
                        uint32_t length) {
  if (bitmap == nullptr || length < kFileHeaderSize + 4) return -1;
  if (bitmap[0] != 'B' || bitmap[1] != 'M') return -1;
  const uint8_t* info = bitmap + kFileHeaderSize;
  const uint64_t available = length - kFileHeaderSize;  // bytes from the information header on
  const uint32_t headerSize = Little32(info);
  if (headerSize < 12 || (headerSize > 12 && headerSize < 16)) return -1;
  if (headerSize > available) return -1;

  BitmapLayout layout{};
  uint32_t compression = 0;
  uint32_t colourCount = 0;
  if (headerSize == 12) {
    // The small header has 16-bit unsigned sizes, bits per pixel at 10, 3-byte colour entries
    // and no colours-used field.
    layout.width = static_cast<int32_t>(Little16(info + 4));
    layout.height = static_cast<int32_t>(Little16(info + 6));
    layout.bitsPerPixel = static_cast<int32_t>(Little16(info + 10));
    layout.colourEntrySize = 3;
  } else {
    layout.width = static_cast<int32_t>(Little32(info + 4));
    layout.height = static_cast<int32_t>(Little32(info + 8));
    layout.bitsPerPixel = static_cast<int32_t>(Little16(info + 14));
    layout.colourEntrySize = 4;
    if (headerSize >= 20) compression = Little32(info + 16);
    if (headerSize >= 36) colourCount = Little32(info + 32);
  }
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
