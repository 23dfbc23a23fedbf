// SPDX-License-Identifier: MIT
// The desktop picture of `hopfall render` is held to the screen's own size limits (sides up to
// 16384, at most 8192 x 8192 pixels), read from the header before any pixel is: a picture file
// cannot make the run take more memory than the largest screen does.
#include "platform/headless/desktop_picture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "imaging/byte_order.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 24-bit bitmap header claiming width x height; `rows` stored rows of zeros follow.
Bytes BmpClaiming(int32_t width, int32_t height, int32_t rows) {
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  Bytes b(54 + static_cast<size_t>(stride) * rows, 0);
  b[0] = 'B', b[1] = 'M';
  PutLe32(&b[10], 54);
  PutLe32(&b[14], 40);
  PutLe32(&b[18], static_cast<uint32_t>(width));
  PutLe32(&b[22], static_cast<uint32_t>(height));
  PutLe16(&b[26], 1);
  PutLe16(&b[28], 24);
  return b;
}

// The PNG signature, a header chunk claiming width x height (8-bit RGB) and an empty data chunk:
// all libpng reads before it is asked for the pixels.
Bytes PngClaiming(uint32_t width, uint32_t height) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t field : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(field >> shift));
  for (uint8_t field : {8, 2, 0, 0, 0}) b.push_back(field);  // 8-bit RGB, not interlaced
  const uLong crc = crc32(0, b.data() + 12, 17);
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(crc >> shift));
  // The header is read up to the first data chunk: an empty one.
  const uint8_t data[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
  b.insert(b.end(), data, data + sizeof data);
  const uLong dataCrc = crc32(0, data + 4, 4);
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(dataCrc >> shift));
  return b;
}

// A real PNG of width x 1 black pixels, written by libpng.
Bytes PngOfWidth(uint32_t width) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = 1;
  image.format = PNG_FORMAT_RGB;
  const Bytes rgb(static_cast<size_t>(width) * 3, 0);
  png_alloc_size_t size = 0;
  EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr), 0);
  Bytes png(size);
  EXPECT_NE(png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr), 0);
  png.resize(size);
  return png;
}

TEST(DesktopPicture, HeldToTheScreensSizeLimits) {
  const struct {
    const char* name;
    Bytes bytes;
    bool png;
    bool taken;
  } cases[] = {
      {"BMP 16384 x 1", BmpClaiming(16384, 1, 1), false, true},
      {"BMP 16385 x 1", BmpClaiming(16385, 1, 0), false, false},
      {"BMP 1 x -16385", BmpClaiming(1, -16385, 0), false, false},
      {"BMP 8193 x 8192", BmpClaiming(8193, 8192, 0), false, false},
      {"BMP 16384 x 4097", BmpClaiming(16384, 4097, 0), false, false},
      {"PNG 16384 x 1", PngOfWidth(16384), true, true},
      {"PNG 16385 x 1", PngClaiming(16385, 1), true, false},
      {"PNG 8193 x 8192", PngClaiming(8193, 8192), true, false},
      {"PNG 4097 x 16384", PngClaiming(4097, 16384), true, false},
  };
  for (const auto& c : cases) {
    RgbPicture picture{};
    std::string error;
    const int result = c.png ? DecodePngPicture(c.bytes.data(), c.bytes.size(), &picture, &error)
                             : DecodeBmpPicture(c.bytes.data(), c.bytes.size(), &picture, &error);
    EXPECT_EQ(result, c.taken ? 0 : -1) << c.name << ": " << error;
    if (c.taken) {
      EXPECT_EQ(picture.width, 16384) << c.name;
    } else {
      EXPECT_NE(error.find("size is out of range"), std::string::npos) << c.name << ": " << error;
      EXPECT_TRUE(picture.rgb.empty()) << c.name << ": nothing allocated for the pixels";
    }
  }
}

}  // namespace
