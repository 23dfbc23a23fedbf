// SPDX-License-Identifier: MIT
#include "platform/headless/sprite_sheet_check.h"

#include <vector>

#include "imaging/byte_order.h"
#include "imaging/load_bitmap.h"
#include "imaging/unpack_resource.h"

namespace {

// Stores the words and gives -1 in one expression, so each check in CheckSpriteSheet can refuse
// with a single return. Since the reason is cleared at the start, it stays empty exactly when the
// result is 0.
int Refuse(std::string* reason, const std::string& words) {
  *reason = words;
  return -1;
}

std::string Number(int64_t n) {
  return std::to_string(n);
}

// The names stand in the order of the compression numbers in a BMP header: 0 is uncompressed, 3 is
// bit fields. A number past the end gives "unknown" instead of reading beyond the array.
const char* CompressionName(uint32_t compression) {
  static const char* const kNames[] = {
      "none", "RLE8", "RLE4", "bit fields", "JPEG", "PNG", "alpha bit fields"};
  return compression < sizeof kNames / sizeof kNames[0] ? kNames[compression] : "unknown";
}

// Why a PD container gave no bitmap: the decoder says only that it did not unpack.
std::string PackedWords(const uint8_t* bytes, size_t length) {
  // Must come first: the size field is read straight from the bytes, with no other length check.
  if (length < kPackedHeaderSize) return "a PD container cut short in its header";
  const uint32_t size = Le32(bytes + kPackedSizeOffset);
  if (size == 0) return "a PD container that unpacks to nothing";
  if (size > kDecodeBufferSize) {
    return "a PD container that unpacks to " + Number(size) + " bytes, more than the saver's " +
           Number(kDecodeBufferSize);
  }
  // Reached by elimination: the header is whole and the size is neither zero nor too large.
  return "a PD container whose stream ends before its " + Number(size) + " bytes";
}

// What the loader refused, as "a bitmap ...".
std::string BitmapWords(BitmapRefusal refusal, const BmpHeader& h) {
  switch (refusal) {
    case kBitmapNoSignature:
      return "something other than a bitmap";
    case kBitmapHeaderCut:
      return "a bitmap cut short in its header";
    case kBitmapHeaderSize:
      return "a bitmap with an information header of " + Number(h.infoSize) +
             " bytes, which no bitmap has";
    case kBitmapDepth:
      return "a bitmap of " + Number(h.bitCount) + " bits per pixel (the saver loads 8 or 24)";
    case kBitmapCompressed:
      return std::string("a compressed bitmap (") + CompressionName(h.compression) +
             "; the saver loads uncompressed ones)";
    case kBitmapTooManyColours:
      return "a bitmap of " + Number(h.coloursUsed) +
             " colours (8 bits per pixel name at most 256)";
    case kBitmapColoursCut:
      return "a bitmap cut short in its colour table";
    case kBitmapRowsCut:
      return "a bitmap cut short in its rows (" + Number(h.width) + " x " + Number(h.height) +
             " pixels claimed)";
    default:
      return "a bitmap the saver's loader refuses";
  }
}

}  // namespace

int CheckSpriteSheet(const uint8_t* bytes, size_t length, std::string* reason) {
  reason->clear();
  // The length test guards both byte reads, so an empty file is refused without being touched.
  const bool packed = length >= 2 && bytes[0] == 'P' && bytes[1] == 'D';
  const bool bitmap = length >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
  if (!packed && !bitmap) return Refuse(reason, "neither a bitmap nor a PD container");
  // Keeps the cast below from wrapping: 4294967298 bytes would otherwise become a length of 2.
  if (length > UINT32_MAX) return Refuse(reason, "larger than a resource can be");
  // As the saver takes its resource: a container is unpacked into a buffer of the saver's size,
  // anything else goes to the loader as it stands.
  const uint8_t* image = bytes;
  uint32_t imageLength = static_cast<uint32_t>(length);
  // Declared outside the branch because image points into it until the last check.
  std::vector<uint8_t> unpacked;
  if (packed) {
    unpacked.assign(kDecodeBufferSize, 0);
    imageLength = UnpackResource(unpacked.data(), bytes, imageLength, kDecodeBufferSize);
    // The reason is worked out from the packed bytes, since nothing usable was unpacked.
    if (imageLength == 0) return Refuse(reason, PackedWords(bytes, length));
    image = unpacked.data();
  }
  // Put before the bitmap's own words, as in "a PD container holding a bitmap of 32 bits per
  // pixel".
  const std::string holder = packed ? "a PD container holding " : "";
  LoaderBitmap read{};
  const BitmapRefusal refusal = CheckBitmapForLoader(image, imageLength, &read);
  if (refusal != kBitmapLoads) return Refuse(reason, holder + BitmapWords(refusal, read.header));
  // The loader hands these on and the conversion draws nothing of them: it takes bottom-up rows
  // of at least one pixel.
  if (read.layout.height < 0) {
    return Refuse(reason, holder + "a bitmap stored top-down (the saver draws bottom-up ones)");
  }
  // Negative heights have already been refused, so only zero is left to catch here, while a width
  // may be zero or negative.
  if (read.layout.width <= 0 || read.layout.height == 0) {
    return Refuse(reason, holder + "a bitmap of " + Number(read.layout.width) + " x " +
                              Number(read.layout.height) + " pixels");
  }
  return 0;
}
