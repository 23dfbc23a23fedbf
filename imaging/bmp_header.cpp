// SPDX-License-Identifier: MIT
#include "imaging/bmp_header.h"

#include "imaging/byte_order.h"

// Fills a local copy and assigns it only at the end, so a -1 leaves the caller's header as it was.
int ReadBmpHeader(const uint8_t* bytes, size_t length, BmpHeader* header) {
  if (bytes == nullptr || length < kBmpFileHeaderSize + 4) return -1;
  if (bytes[0] != 'B' || bytes[1] != 'M') return -1;
  const uint8_t* info = bytes + kBmpFileHeaderSize;
  const uint32_t infoSize = Le32(info);
  // Sizes 13 to 15 would cut off the bit count, bytes 14 and 15 of the longer layout.
  if (infoSize < 12 || (infoSize > 12 && infoSize < 16)) return -1;
  // The first length check keeps this subtraction from wrapping.
  if (infoSize > length - kBmpFileHeaderSize) return -1;

  BmpHeader read{};
  read.pixelOffset = Le32(bytes + 10);
  read.infoSize = infoSize;
  if (infoSize == 12) {
    read.width = static_cast<int32_t>(Le16(info + 4));
    read.height = static_cast<int32_t>(Le16(info + 6));
    read.bitCount = Le16(info + 10);
    read.colourEntrySize = 3;
  } else {
    read.width = static_cast<int32_t>(Le32(info + 4));
    // A negative height, meaning rows stored top down, keeps its sign.
    read.height = static_cast<int32_t>(Le32(info + 8));
    read.bitCount = Le16(info + 14);
    read.colourEntrySize = 4;
    // Optional fields need a header reaching their last byte: 16 + 4 = 20, 32 + 4 = 36.
    if (infoSize >= 20) read.compression = Le32(info + 16);
    if (infoSize >= 36) read.coloursUsed = Le32(info + 32);
  }
  *header = read;
  return 0;
}
