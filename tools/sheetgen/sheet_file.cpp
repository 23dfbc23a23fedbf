// SPDX-License-Identifier: MIT
#include "tools/sheetgen/sheet_file.h"

#include <png.h>

#include <cstddef>

#include "imaging/bmp_header.h"
#include "imaging/byte_order.h"
#include "tools/sheetgen/sheet_palette.h"

namespace {

// BITMAPINFOHEADER. Icons give twice the height: the colour image, then the AND mask.
void PutInfoHeader(std::vector<uint8_t>* out, int32_t width, int32_t height, uint16_t bitCount,
                   uint32_t imageSize) {
  // The header starts with its own size; the fields below add up to these 40 bytes, which
  // kSheetPixelOffset also counts on.
  AppendLe32(out, 40);
  AppendLe32(out, static_cast<uint32_t>(width));
  AppendLe32(out, static_cast<uint32_t>(height));
  AppendLe16(out, 1);
  AppendLe16(out, bitCount);
  AppendLe32(out, 0);  // uncompressed
  AppendLe32(out, imageSize);
  AppendLe32(out, 0);  // pixels per metre, both axes
  AppendLe32(out, 0);
  AppendLe32(out, 0);  // colours used: all 2^bitCount (none for 32 bits)
  AppendLe32(out, 0);
}

// The picture as a PNG file image, RGBA.
int EncodePng(const Picture& picture, std::vector<uint8_t>* png) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  const void* pixels = picture.pixels.data();
  // With a null buffer libpng only reports the size needed; the second call does the writing.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr)) return -1;
  png->resize(size);
  const int ok = png_image_write_to_memory(&image, png->data(), &size, 0, pixels, 0, nullptr);
  png_image_free(&image);
  if (!ok) return -1;
  // The second call sets size to the bytes really written, so the vector ends where the PNG does.
  png->resize(size);
  return 0;
}

}  // namespace

int EncodeSheetBitmap(const Picture& sheet, std::vector<uint8_t>* file) {
  // Bitmap rows are padded to a multiple of four bytes: width 5 takes 8.
  const uint32_t rowBytes = (static_cast<uint32_t>(sheet.width) + 3) & ~3u;
  const uint32_t imageSize = rowBytes * static_cast<uint32_t>(sheet.height);
  file->clear();
  file->push_back('B');
  file->push_back('M');
  AppendLe32(file, kSheetPixelOffset + imageSize);
  AppendLe32(file, 0);  // reserved
  AppendLe32(file, kSheetPixelOffset);
  PutInfoHeader(file, sheet.width, sheet.height, 8, imageSize);
  Rgba palette[256];
  SheetPalette(palette);
  for (const Rgba& entry : palette) {
    file->push_back(entry.b);
    file->push_back(entry.g);
    file->push_back(entry.r);
    file->push_back(0);
  }
  // The positive height in the header means bottom-up, so the last row goes first.
  for (int32_t y = sheet.height - 1; y >= 0; --y) {
    for (int32_t x = 0; x < sheet.width; ++x) {
      const int32_t index = SheetPaletteIndex(PixelAt(sheet, x, y));
      // On this return `file` already holds the headers, the palette and some pixels, so its
      // contents are of use only after a 0.
      if (index < 0) return -1;
      file->push_back(static_cast<uint8_t>(index));
    }
    for (uint32_t pad = static_cast<uint32_t>(sheet.width); pad < rowBytes; ++pad) {
      file->push_back(0);
    }
  }
  return 0;
}

int DecodeSheetBitmap(const std::vector<uint8_t>& file, Picture* sheet) {
  // 54 header bytes and 256 palette entries of 4. The palette lookup below relies on this: index
  // 255 reads up to byte 1077.
  if (file.size() < 54 + 1024) return -1;
  BmpHeader header{};
  if (ReadBmpHeader(file.data(), file.size(), &header) != 0) return -1;
  // Only what the generator writes: a 40-byte header, 8 bits per pixel, uncompressed.
  const uint32_t pixelOffset = header.pixelOffset;
  const int32_t width = header.width;
  const int32_t storedHeight = header.height;
  const int32_t height = storedHeight < 0 ? -storedHeight : storedHeight;
  if (header.infoSize != 40 || header.bitCount != 8 || header.compression != 0 || width < 1 ||
      width > 4096 || height < 1 || height > 4096) {
    return -1;
  }
  const size_t rowBytes = (static_cast<size_t>(width) + 3) & ~static_cast<size_t>(3);
  // Pixels must start after the palette and the last row must end within the file, since the loops
  // below index it unchecked.
  if (pixelOffset < 54 + 1024 || pixelOffset + rowBytes * height > file.size()) return -1;
  *sheet = MakePicture(width, height, Rgba{0, 0, 0, 255});
  for (int32_t y = 0; y < height; ++y) {
    // For a bottom-up file of height 3, picture row 0 is stored row 2; a negative stored height
    // means top-down, taken as it comes.
    const int32_t storedRow = storedHeight > 0 ? height - 1 - y : y;
    const uint8_t* row = file.data() + pixelOffset + rowBytes * storedRow;
    for (int32_t x = 0; x < width; ++x) {
      // The palette follows the 14-byte file header and the 40-byte info header, whose size was
      // checked above. Entries are blue, green, red and an unused byte, so alpha is set to 255.
      const uint8_t* entry = file.data() + 54 + 4 * row[x];
      PixelAt(sheet, x, y) = Rgba{entry[2], entry[1], entry[0], 255};
    }
  }
  return 0;
}

int EncodeIcon(const Picture images[], int32_t count, std::vector<uint8_t>* file) {
  // Each image's bytes as stored: BITMAPINFOHEADER, colours and mask, or a PNG.
  std::vector<std::vector<uint8_t>> stored(static_cast<size_t>(count));
  // All images are encoded before the directory is written, because each entry gives its image's
  // size and offset.
  for (int32_t i = 0; i < count; ++i) {
    const Picture& image = images[i];
    const int32_t size = image.width;
    if (size < 1 || size > 256 || image.height != size) return -1;
    std::vector<uint8_t>& out = stored[i];
    if (size == 256) {
      if (EncodePng(image, &out) != 0) return -1;
      continue;
    }
    // One bit per pixel, rounded up to whole 32-bit words: 48 pixels take 2 words, 8 bytes.
    const uint32_t maskRowBytes = ((static_cast<uint32_t>(size) + 31) / 32) * 4;
    PutInfoHeader(&out, size, size * 2, 32, static_cast<uint32_t>(size * size * 4));
    for (int32_t y = size - 1; y >= 0; --y) {
      for (int32_t x = 0; x < size; ++x) {
        const Rgba& p = PixelAt(image, x, y);
        out.push_back(p.b);
        out.push_back(p.g);
        out.push_back(p.r);
        out.push_back(p.a);
      }
    }
    for (int32_t y = size - 1; y >= 0; --y) {
      std::vector<uint8_t> row(maskRowBytes, 0);
      for (int32_t x = 0; x < size; ++x) {
        // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
        if (PixelAt(image, x, y).a == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      out.insert(out.end(), row.begin(), row.end());
    }
  }

  file->clear();
  AppendLe16(file, 0);  // reserved
  AppendLe16(file, 1);  // icon, not cursor
  AppendLe16(file, static_cast<uint32_t>(count));
  // Image data starts after the 6-byte header and 16 bytes per entry, at 54 for three images.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(count);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t size = images[i].width;
    file->push_back(static_cast<uint8_t>(size & 0xFF));  // 0 stands for 256
    file->push_back(static_cast<uint8_t>(size & 0xFF));
    file->push_back(0);  // colour count: not a palette image
    file->push_back(0);
    AppendLe16(file, 1);   // planes
    AppendLe16(file, 32);  // bits per pixel
    AppendLe32(file, static_cast<uint32_t>(stored[i].size()));
    AppendLe32(file, offset);
    offset += static_cast<uint32_t>(stored[i].size());
  }
  // Same order as the entries, with nothing in between, or the offsets written above would point
  // at the wrong image.
  for (const std::vector<uint8_t>& bytes : stored) file->insert(file->end(), bytes.begin(), bytes.end());
  return 0;
}
