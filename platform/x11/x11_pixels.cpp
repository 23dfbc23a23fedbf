// SPDX-License-Identifier: MIT
#include "platform/x11/x11_pixels.h"

#include <cstring>

#include "imaging/byte_order.h"
#include "imaging/pixel_format.h"

namespace {

// Converts pixels between the saver's two formats and whatever masks, pixel size and byte order an
// X visual has. ConvertToVisual tries the cheapest way first: a memory copy when the layouts
// agree, then a word loop for 5-6-5, then a general path that splits each pixel into 8-bit
// channels and packs it again. ConvertFromVisual has just the general path, in reverse. Masks are
// turned into shifts and widths once per call, and nothing is kept between calls.
struct Channel {
  int shift;  // lowest bit of the mask
  int bits;   // width of the mask, at most 16
};

// Counts the zeros below the mask, then the run of ones: 0x07E0 gives shift 5 and 6 bits. An empty
// mask returns early because the first loop would never find a set bit and so never end.
Channel ChannelOf(uint32_t mask) {
  Channel channel{0, 0};
  if (mask == 0) return channel;
  while ((mask & 1) == 0) {
    mask >>= 1;
    ++channel.shift;
  }
  while ((mask & 1) != 0 && channel.bits < 16) {
    mask >>= 1;
    ++channel.bits;
  }
  return channel;
}

// Takes an 8-bit value to the channel's width. Narrower channels keep the top bits, so 200 in 5
// bits is 25. Wider ones repeat the top bits below, so 255 in 10 bits is 1020 | 3 = 1023, full
// scale. A channel of 0 bits yields 0.
uint32_t Narrow(uint32_t value, int bits) {
  if (bits <= 8) return value >> (8 - bits);
  return (value << (bits - 8)) | (value >> (16 - bits));
}

struct Layout {
  Channel red, green, blue;
  int bytes;
  int msbFirst;
};

Layout LayoutOf(const VisualFormat& format) {
  return Layout{ChannelOf(format.redMask), ChannelOf(format.greenMask), ChannelOf(format.blueMask),
                format.bitsPerPixel / 8, format.msbFirst};
}

// Builds the value from its most significant byte down, so LSBFirst starts at the highest address:
// bytes 11 22 33 (hex) read as 0x332211, or as 0x112233 when MSBFirst. Going by bytes allows
// 3-byte pixels and does not depend on the host's byte order.
uint32_t ReadPixel(const uint8_t* p, const Layout& layout) {
  uint32_t value = 0;
  if (layout.msbFirst) {
    for (int i = 0; i < layout.bytes; ++i) value = (value << 8) | p[i];
  } else {
    for (int i = layout.bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  }
  return value;
}

void WritePixel(uint8_t* p, const Layout& layout, uint32_t value) {
  if (layout.msbFirst) {
    for (int i = layout.bytes - 1; i >= 0; --i, value >>= 8) p[i] = static_cast<uint8_t>(value);
  } else {
    for (int i = 0; i < layout.bytes; ++i, value >>= 8) p[i] = static_cast<uint8_t>(value);
  }
}

uint32_t Extract(uint32_t pixel, const Channel& channel) {
  // The cap of 16 bits in ChannelOf keeps this shift below the width of the type.
  return WidenTo8((pixel >> channel.shift) & ((1u << channel.bits) - 1), channel.bits);
}

// The saver's pixel as 8-bit blue, green, red.
void ReadSaverPixel(const uint8_t* p, int saverBits, uint32_t* b, uint32_t* g, uint32_t* r) {
  if (saverBits == 16) {
    const uint32_t v = Le16(p);
    *b = Widen5To8(Blue555(v));
    *g = Widen5To8(Green555(v));
    *r = Widen5To8(Red555(v));
  } else {
    *b = p[0];
    *g = p[1];
    *r = p[2];
  }
}

void WriteSaverPixel(uint8_t* p, int saverBits, uint32_t b, uint32_t g, uint32_t r) {
  if (saverBits == 16) {
    PutLe16(p, Pack555From8(r, g, b));
  } else {
    p[0] = static_cast<uint8_t>(b);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(r);
    p[3] = 0;
  }
}

bool HostIsLittleEndian() {
  const uint16_t probe = 1;
  uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

bool Is565(const VisualFormat& format) {
  return format.bitsPerPixel == 16 && !format.msbFirst && format.redMask == 0xF800 &&
         format.greenMask == 0x07E0 && format.blueMask == 0x001F;
}

// The common 16-bit visual: green gains a bit, its top bit repeated below.
void Rows555To565(const uint8_t* source, int32_t sourceStride, uint8_t* target,
                  int32_t targetStride, int32_t width, int32_t height) {
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* s = source + static_cast<intptr_t>(row) * sourceStride;
    uint8_t* t = target + static_cast<intptr_t>(row) * targetStride;
    // Whole 16-bit words in and out, so the compiler can do many pixels at once (built with -O3).
    for (int32_t x = 0; x < width; ++x) {
      uint16_t v;
      std::memcpy(&v, s + 2 * x, 2);
      // Red and green move up one bit together, green's top bit (bit 9) is copied to bit 5, and
      // blue stays: 0x0200, green 16 of 31, becomes 0x0420, green 33 of 63.
      const uint16_t out =
          static_cast<uint16_t>(((v & 0x7FE0) << 1) | ((v >> 4) & 0x20) | (v & 0x1F));
      std::memcpy(t + 2 * x, &out, 2);
    }
  }
}

}  // namespace

int SaverBitsForVisual(int isTrueColor, int depth, const VisualFormat& format) {
  if (!isTrueColor || depth <= 8) return 8;
  if (format.bitsPerPixel == 16) return 16;
  if (format.bitsPerPixel == 24 || format.bitsPerPixel == 32) return 32;
  // A pixel size of 0, which FormatOfVisual leaves when no pixmap format has the depth, also ends
  // here.
  return 8;
}

int IsStraightCopy(const VisualFormat& format, int saverBits) {
  // The saver's formats are little-endian words; an MSBFirst image matches only on a big-endian
  // host, which we do not build for.
  if (format.msbFirst || !HostIsLittleEndian()) return 0;
  if (saverBits == 32) {
    // The bytes B,G,R,x read as a little-endian word put red in bits 16 to 23, hence these masks.
    // Packed 24-bit pixels fail on size and are converted.
    return format.bitsPerPixel == 32 && format.redMask == 0xFF0000 &&
           format.greenMask == 0x00FF00 && format.blueMask == 0x0000FF;
  }
  if (saverBits == 16) {
    return format.bitsPerPixel == 16 && format.redMask == 0x7C00 && format.greenMask == 0x03E0 &&
           format.blueMask == 0x001F;
  }
  return 0;
}

void ConvertToVisual(const uint8_t* source, int32_t sourceStride, int saverBits, uint8_t* target,
                     int32_t targetStride, const VisualFormat& format, int32_t width,
                     int32_t height) {
  if (width <= 0 || height <= 0) return;
  if (IsStraightCopy(format, saverBits)) {
    const size_t rowBytes = static_cast<size_t>(width) * (saverBits / 8);
    // Rows that fill their strides (a whole frame) go as one block; a part of a frame row by row.
    if (sourceStride == targetStride && rowBytes + 3 >= static_cast<size_t>(sourceStride)) {
      // The last row stops at its pixels, so the buffers need no padding after it.
      std::memcpy(target, source, static_cast<size_t>(sourceStride) * (height - 1) + rowBytes);
      return;
    }
    for (int32_t row = 0; row < height; ++row) {
      std::memcpy(target + static_cast<intptr_t>(row) * targetStride,
                  source + static_cast<intptr_t>(row) * sourceStride, rowBytes);
    }
    return;
  }
  // Rows555To565 loads and stores native words, so it needs a little-endian host as well as an
  // LSBFirst image.
  if (saverBits == 16 && Is565(format) && HostIsLittleEndian()) {
    Rows555To565(source, sourceStride, target, targetStride, width, height);
    return;
  }
  const Layout layout = LayoutOf(format);
  const int saverBytes = saverBits / 8;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* s = source + static_cast<intptr_t>(row) * sourceStride;
    uint8_t* t = target + static_cast<intptr_t>(row) * targetStride;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t b, g, r;
      ReadSaverPixel(s + x * saverBytes, saverBits, &b, &g, &r);
      const uint32_t pixel = (Narrow(r, layout.red.bits) << layout.red.shift) |
                             (Narrow(g, layout.green.bits) << layout.green.shift) |
                             (Narrow(b, layout.blue.bits) << layout.blue.shift);
      WritePixel(t + x * layout.bytes, layout, pixel);
    }
  }
}

void ConvertFromVisual(const uint8_t* source, int32_t sourceStride, const VisualFormat& format,
                       uint8_t* target, int32_t targetStride, int saverBits, int32_t width,
                       int32_t height) {
  if (width <= 0 || height <= 0) return;
  const Layout layout = LayoutOf(format);
  const int saverBytes = saverBits / 8;
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* s = source + static_cast<intptr_t>(row) * sourceStride;
    uint8_t* t = target + static_cast<intptr_t>(row) * targetStride;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t pixel = ReadPixel(s + x * layout.bytes, layout);
      // Bits outside the three masks, such as padding, drop out here.
      WriteSaverPixel(t + x * saverBytes, saverBits, Extract(pixel, layout.blue),
                      Extract(pixel, layout.green), Extract(pixel, layout.red));
    }
  }
}
