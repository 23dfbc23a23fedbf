// SPDX-License-Identifier: MIT
#include "platform/headless/desktop_picture.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "imaging/bmp_header.h"
#include "imaging/byte_order.h"
#include "imaging/clip_rect.h"
#include "imaging/pixel_format.h"
#include "platform/headless/render_options.h"
#include "platform/options/option_table.h"

namespace {

// One channel of a bit-field pixel: where it lies and how wide it is.
struct ChannelMask {
  uint32_t mask;
  int shift;
  int bits;
};

// A mask must be one run of 1 to 32 set bits.
bool ReadMask(uint32_t mask, ChannelMask* channel) {
  // With no set bit the search below would not end before shifting past bit 31.
  if (mask == 0) return false;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  int bits = 0;
  while (shift + bits < 32 && ((mask >> (shift + bits)) & 1u) != 0) ++bits;
  // Rebuilds the mask from the run just found and compares, which refuses masks with gaps: 0x7C00
  // gives shift 10 and 5 bits and matches, while 0x0505 gives shift 0 and 1 bit, a run of 1. It is
  // done in 64 bits because a full mask needs a shift by 32.
  const uint64_t run = ((uint64_t{1} << bits) - 1) << shift;
  if (run != mask) return false;
  *channel = ChannelMask{mask, shift, bits};
  return true;
}

// Brings one channel down to bit 0 and widens it: pixel 0x0200 under mask 0x03E0 is 16 of 31 and
// becomes 132.
uint8_t ChannelValue(uint32_t pixel, const ChannelMask& c) {
  return WidenTo8((pixel & c.mask) >> c.shift, c.bits);
}

// Both sides are bounded before the product is tested. The 64-bit parameters take an unsigned PNG
// size or a negated BMP height unchanged.
bool SizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxRenderSide && height <= kMaxRenderSide &&
         width * height <= kMaxRenderPixels;
}

int Fail(std::string* error, const std::string& reason) {
  *error = reason;
  return -1;
}

// Lays a colour over a pixel with weight alpha / 256.
void Mix(uint8_t* p, const uint8_t* colour, int32_t alpha) {
  if (alpha <= 0) return;
  // A weight above 256 would make the share of the old pixel negative; within 0 to 256 the result
  // stays between the two colours and fits a byte.
  if (alpha > 256) alpha = 256;
  for (int c = 0; c < 3; ++c)
    p[c] = static_cast<uint8_t>((p[c] * (256 - alpha) + colour[c] * alpha) >> 8);
}

// Distance outside a rounded rectangle, in 1/16 pixels (0 inside): a cheap soft-edge measure
// without square roots.
int32_t OutsideRoundedRect(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right,
                           int32_t bottom, int32_t radius) {
  // cx and cy are 0 in the middle band, 1 at the first pixel of a corner band and `radius` at the
  // outermost pixel, alike on both sides. Beyond the edge they keep growing.
  const int32_t cx =
      x < left + radius ? left + radius - x : (x >= right - radius ? x - (right - radius - 1) : 0);
  const int32_t cy =
      y < top + radius ? top + radius - y : (y >= bottom - radius ? y - (bottom - radius - 1) : 0);
  // Octagonal approximation of the Euclidean length: max + min * 3 / 8.
  const int32_t big = cx > cy ? cx : cy, small = cx > cy ? cy : cx;
  // For radius 10, the extreme corner pixel has cx = cy = 10: 160 + 60 - 160 = 60, or 3.75 pixels
  // outside.
  const int32_t length16 = big * 16 + small * 6;
  const int32_t outside = length16 - radius * 16;
  return outside > 0 ? outside : 0;
}

struct Panel {
  int32_t left, top, width, height;  // in 1/1000 of the screen
  // Red, green, blue, the byte order of the picture.
  uint8_t title[3];
};

// Drawn in this order, so a later panel covers an earlier one: the third overlaps the lower left
// corner of the second.
const Panel kPanels[] = {
    {70, 110, 400, 360, {74, 110, 176}},
    {520, 190, 400, 440, {176, 92, 112}},
    {210, 560, 330, 290, {72, 146, 118}},
};

// Paints shadow and panel in a single pass. At each pixel the shadow is mixed in first and the
// panel over it, so the soft panel edge blends into its own shadow. On a 1000 x 1000 picture the
// first panel is 400 x 360, with radius 12, shadow 16 and title height 43.
void DrawPanel(RgbPicture* picture, const Panel& panel) {
  const int32_t w = picture->width, h = picture->height;
  const int32_t left = static_cast<int32_t>(int64_t{w} * panel.left / 1000);
  const int32_t top = static_cast<int32_t>(int64_t{h} * panel.top / 1000);
  const int32_t right = left + static_cast<int32_t>(int64_t{w} * panel.width / 1000);
  const int32_t bottom = top + static_cast<int32_t>(int64_t{h} * panel.height / 1000);
  if (right - left < 8 || bottom - top < 8) return;
  const int32_t radius = (right - left) / 40 + 2;
  const int32_t shadow = (right - left) / 30 + 3;  // blur width and offset of the drop shadow
  const int32_t titleHeight = (bottom - top) / 9 + 3;
  static const uint8_t kShadow[3] = {10, 12, 30};
  static const uint8_t kBody[3] = {238, 240, 244};
  static const uint8_t kLine[3] = {200, 204, 214};
  // The shadow's rectangle is moved by `shadow` right and down and fades over twice that distance,
  // so it reaches one `shadow` past the left and top edges and three past the right and bottom.
  for (int32_t y = top - shadow; y < bottom + 3 * shadow; ++y) {
    if (y < 0 || y >= h) continue;
    for (int32_t x = left - shadow; x < right + 3 * shadow; ++x) {
      if (x < 0 || x >= w) continue;
      uint8_t* p = &picture->rgb[(static_cast<size_t>(y) * w + x) * 3];
      const int32_t s = OutsideRoundedRect(x, y, left + shadow, top + shadow, right + shadow,
                                           bottom + shadow, radius + shadow);
      const int32_t reach = shadow * 2 * 16;
      // The weight falls evenly from 110 under the shadow's rectangle to 0 at `reach`: with shadow
      // 16, reach is 512 and s = 256 gives 55.
      if (s < reach) Mix(p, kShadow, 110 * (reach - s) / reach);
      const int32_t o = OutsideRoundedRect(x, y, left, top, right, bottom, radius);
      // A full pixel or more outside leaves only the shadow. Nearer than that the panel is mixed
      // in partly: o = 6 gives a weight of 160.
      if (o >= 16) continue;
      const int32_t edge = 256 - o * 16;  // one pixel of anti-aliasing
      const int32_t row = y - top;
      const uint8_t* colour = row < titleHeight ? panel.title : kBody;
      // A few lines of "text" in the body, shorter towards the end of the panel.
      const int32_t lineStep = titleHeight / 2 + 3;
      const int32_t inner = row - titleHeight - lineStep;
      // Testing `inner` for a negative value comes first, since a negative remainder would pass
      // the stripe test. With lineStep 24 each line is 9 rows thick, and successive lines stop 0,
      // 1/6 and 2/6 of the panel width short before the cycle repeats.
      if (inner >= 0 && inner % lineStep < lineStep / 3 + 1 && x > left + radius + 4 &&
          x < right - radius - 4 - (inner / lineStep % 3) * (right - left) / 6 &&
          y < bottom - lineStep) {
        colour = kLine;
      }
      Mix(p, colour, edge);
    }
  }
}

// What a path names when it is not a regular file, for the refusal.
std::string NotRegularWords(uint32_t mode) {
  const char* kind = S_ISDIR(mode)                    ? "a folder, "
                     : S_ISFIFO(mode)                 ? "a FIFO, "
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device, "
                     : S_ISSOCK(mode)                 ? "a socket, "
                                                      : "";
  return std::string("is ") + kind + "not a regular file";
}

}  // namespace

// Reads exactly the size reported when the file was opened: bytes added later are ignored, and a
// file that shrinks is an error. After a failure `bytes` may hold a partly filled buffer, so use
// it only when 0 is returned.
int ReadWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* bytes,
                  std::string* error) {
  const std::string shown = QuotedValue(path);
  // Opened without waiting, so a FIFO or a device is looked at, never waited on; then refused
  // unless it is a regular file (a device or a pipe could feed us without end).
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Fail(error, "cannot open " + shown + ": " + std::strerror(errno));
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    // Saved first, because close may change errno.
    const int cause = errno;
    close(fd);
    return Fail(error, "cannot read " + shown + ": " + std::strerror(cause));
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return Fail(error, shown + " " + NotRegularWords(info.st_mode));
  }
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxBytes) {
    close(fd);
    return Fail(error, shown + " is larger than " + std::to_string(maxBytes) + " bytes");
  }
  // Allocated only after the size has passed the limit, so an oversized file costs no memory.
  bytes->assign(static_cast<size_t>(info.st_size), 0);
  size_t got = 0;
  int cause = 0;
  while (got < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    // A signal arriving before any data is no failure; the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A cause of 0 marks an early end of file, which selects the "became shorter" message below.
      cause = n < 0 ? errno : 0;
      break;
    }
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != bytes->size()) {
    return Fail(error, "cannot read " + shown + ": " +
                           (cause != 0 ? std::strerror(cause) : "it became shorter while read"));
  }
  return 0;
}

// Does all its checks before touching `picture`, so a refused file leaves the caller's picture as
// it was.
int DecodeBmpPicture(const uint8_t* bytes, size_t length, RgbPicture* picture, std::string* error) {
  if (length < 54 || bytes[0] != 'B' || bytes[1] != 'M') return Fail(error, "not a BMP file");
  // Only the 40-byte information header and the larger ones that begin like it.
  BmpHeader header{};
  if (ReadBmpHeader(bytes, length, &header) != 0 || header.infoSize < 40)
    return Fail(error, "BMP header is damaged");
  const uint32_t dataOffset = header.pixelOffset;
  const int32_t width = header.width;
  const int32_t rawHeight = header.height;
  const uint32_t bitCount = header.bitCount;
  const uint32_t compression = header.compression;
  const bool topDown = rawHeight < 0;
  // Widened before negating, because the lowest 32-bit value has no positive counterpart in 32
  // bits.
  const int64_t height = topDown ? -static_cast<int64_t>(rawHeight) : rawHeight;
  if (!SizeAllowed(width, height)) return Fail(error, "BMP size is out of range");
  if (bitCount != 16 && bitCount != 24 && bitCount != 32)
    return Fail(error,
                "BMP of " + std::to_string(bitCount) + " bits per pixel (need 16, 24 or 32)");

  ChannelMask red{}, green{}, blue{};
  if (compression == 0) {
    if (bitCount == 16) {
      // The results can be ignored here: each constant is one unbroken run of bits, which ReadMask
      // accepts.
      ReadMask(0x7C00, &red), ReadMask(0x03E0, &green), ReadMask(0x001F, &blue);
    } else {
      ReadMask(0xFF0000, &red), ReadMask(0x00FF00, &green), ReadMask(0x0000FF, &blue);
    }
  } else if ((compression == 3 || compression == 6) && bitCount != 24) {
    // The masks follow a 40-byte header and lie inside the larger ones at the same place.
    if (length < 14 + 40 + 12) return Fail(error, "BMP masks are missing");
    // Offset 54 is the 14-byte file header plus 40 bytes of information header.
    if (!ReadMask(Le32(bytes + 54), &red) || !ReadMask(Le32(bytes + 58), &green) ||
        !ReadMask(Le32(bytes + 62), &blue)) {
      return Fail(error, "BMP masks are not usable");
    }
  } else {
    return Fail(error, "compressed BMP (need an uncompressed one)");
  }

  // Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, rounded up to 4 words
  // or 16 bytes.
  const uint64_t rowStride = ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4;
  // The offset is compared first, so that the subtraction cannot wrap below zero.
  if (dataOffset > length || rowStride * static_cast<uint64_t>(height) > length - dataOffset)
    return Fail(error, "BMP pixels run past the end of the file");

  picture->width = width;
  picture->height = static_cast<int32_t>(height);
  picture->rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  const int bytesPerPixel = static_cast<int>(bitCount / 8);
  for (int64_t y = 0; y < height; ++y) {
    // Bottom-up files store the last image row first: with 3 rows, image row 0 is file row 2.
    const int64_t fileRow = topDown ? y : height - 1 - y;
    const uint8_t* row = bytes + dataOffset + static_cast<size_t>(fileRow) * rowStride;
    uint8_t* out = &picture->rgb[static_cast<size_t>(y) * width * 3];
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * bytesPerPixel;
      // Assembled with the first byte lowest, so a 24-bit pixel's blue byte falls under the
      // 0x0000FF mask.
      uint32_t pixel = bitCount == 16   ? Le16(p)
                       : bitCount == 24 ? static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16))
                                        : Le32(p);
      out[x * 3 + 0] = ChannelValue(pixel, red);
      out[x * 3 + 1] = ChannelValue(pixel, green);
      out[x * 3 + 2] = ChannelValue(pixel, blue);
    }
  }
  return 0;
}

int DecodePngPicture(const uint8_t* bytes, size_t length, RgbPicture* picture, std::string* error) {
  // The simplified interface keeps libpng's error jumps inside libpng.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes, length) == 0) {
    std::string reason = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return Fail(error, reason);
  }
  // Only the PNG's header has been read so far, so an excessive size is refused before its pixels
  // are allocated.
  if (!SizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    return Fail(error, "PNG size is out of range");
  }
  image.format = PNG_FORMAT_RGB;
  picture->width = static_cast<int32_t>(image.width);
  picture->height = static_cast<int32_t>(image.height);
  picture->rgb.assign(static_cast<size_t>(image.width) * image.height * 3, 0);
  // The output has no alpha channel, so libpng lays transparent pixels over this background.
  png_color black{0, 0, 0};
  // A stride of 0 means tightly packed rows, which matches the buffer. If this fails, the picture
  // has already been resized, so its contents count only on success.
  if (png_image_finish_read(&image, &black, picture->rgb.data(), 0, nullptr) == 0) {
    std::string reason = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return Fail(error, reason);
  }
  png_image_free(&image);
  return 0;
}

int LoadPictureFile(const std::string& path, RgbPicture* picture, std::string* error) {
  std::vector<uint8_t> bytes;
  // Room for the largest picture we accept, uncompressed at 32 bits, and its headers.
  const size_t maxBytes = static_cast<size_t>(kMaxRenderPixels) * 4 + 65536;
  // The message already names the path, so it is passed on unchanged.
  if (ReadWholeFile(path, maxBytes, &bytes, error) != 0) return -1;
  std::string reason;
  int result;
  // The leading bytes choose the decoder; the file's name plays no part.
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    result = DecodeBmpPicture(bytes.data(), bytes.size(), picture, &reason);
  } else if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) {
    result = DecodePngPicture(bytes.data(), bytes.size(), picture, &reason);
  } else {
    result = -1;
    reason = "neither a BMP nor a PNG file";
  }
  if (result != 0)
    return Fail(error, QuotedValue(path) + ": " + EscapedText(reason.data(), reason.size()));
  return 0;
}

// Paints back to front: sky and glow, then panels, then the taskbar. It uses integer arithmetic
// and fixed colours only, so a given size yields the same picture each time.
void GenerateWallpaper(int32_t width, int32_t height, RgbPicture* picture) {
  picture->width = width;
  picture->height = height;
  picture->rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  // Evening sky: deep blue at the top to a warm rose at the bottom, with a glow low on the right.
  static const uint8_t kTop[3] = {22, 38, 92};
  static const uint8_t kBottom[3] = {214, 132, 128};
  static const uint8_t kGlow[3] = {255, 214, 160};
  const int64_t glowX = int64_t{width} * 3 / 4, glowY = int64_t{height} * 4 / 5;
  // The added 1 keeps the radius, and so the divisor r2, above zero for tiny pictures.
  const int64_t glowRadius = (width > height ? width : height) / 2 + 1;
  for (int32_t y = 0; y < height; ++y) {
    // Runs from 0 on the top row to 256 on the bottom one: row 540 of 1081 gives 128. A single row
    // would divide by zero, hence the test.
    const int32_t t = height > 1 ? static_cast<int32_t>(int64_t{y} * 256 / (height - 1)) : 0;
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = &picture->rgb[(static_cast<size_t>(y) * width + x) * 3];
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>((kTop[c] * (256 - t) + kBottom[c] * t) >> 8);
      const int64_t dx = x - glowX, dy = y - glowY;
      const int64_t d2 = dx * dx + dy * dy, r2 = glowRadius * glowRadius;
      if (d2 < r2) {
        // Falls from 150 at the centre to 0 at the rim, then is squared to soften the rim: where
        // d2 is half of r2, a is 75 and the weight 37.
        const int64_t a = (r2 - d2) * 150 / r2;
        Mix(p, kGlow, static_cast<int32_t>(a * a / 150));
      }
    }
  }
  for (const Panel& panel : kPanels) DrawPanel(picture, panel);
  // A taskbar along the bottom edge.
  static const uint8_t kBar[3] = {20, 24, 40};
  // At height 1080 the bar is 62 rows. At height 1 it is 2, which starts above the picture, so the
  // loop skips negative rows.
  const int32_t bar = height / 18 + 2;
  for (int32_t y = height - bar; y < height; ++y) {
    if (y < 0) continue;
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = &picture->rgb[(static_cast<size_t>(y) * width + x) * 3];
      Mix(p, kBar, y == height - bar ? 120 : 190);
    }
  }
}

// Copies the picture unscaled from the top left corner. Whatever is too large is cut off, and
// screen pixels beyond a smaller picture keep their contents.
void PutPictureOnScreen(const RgbPicture& picture, uint8_t* screen, int32_t rowStride,
                        int32_t width, int32_t height, int32_t bitsPerPixel) {
  CopyRect rect{0, 0, 0, 0, picture.width, picture.height};
  if (!ClipCopyRect(&rect, width, height, picture.width, picture.height)) return;
  const int32_t w = rect.width, h = rect.height;
  const int32_t bytesPerPixel = bitsPerPixel / 8;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = &picture.rgb[static_cast<size_t>(y) * picture.width * 3];
    uint8_t* out = screen + static_cast<size_t>(y) * rowStride;
    for (int32_t x = 0; x < w; ++x, in += 3, out += bytesPerPixel) {
      const uint8_t r = in[0], g = in[1], b = in[2];
      if (bitsPerPixel == 16) {
        // The low 3 bits of each channel are dropped without dithering: 255, 128, 7 becomes 31,
        // 16, 0.
        PutLe16(out, Pack555From8(r, g, b));
      } else {
        // The picture holds red first, the screen blue first.
        out[0] = b;
        out[1] = g;
        out[2] = r;
        if (bitsPerPixel == 32) out[3] = 0;
      }
    }
  }
}
