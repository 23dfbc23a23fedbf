// SPDX-License-Identifier: MIT
// The committed sprite sheet and icon: that they are what the generator draws, and that the sheet
// keeps the layout the animation addresses.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/sheetgen/sheet_file.h"
#include "tools/sheetgen/sprite_art.h"
#ifdef HOPFALL_HAS_SPRITE_DATA
#include "resources/sprite_sheet_data.h"
#endif

namespace {

std::vector<uint8_t> ReadWholeFile(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

// The test reads bitmaps with its own few lines on purpose: they share no code with the generator
// or the saver's header reader, so a fault in those cannot hide itself here.
uint32_t Read32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint32_t Read16(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8;
}

TEST(CommittedFiles, AreTheGeneratorsOutputByteForByte) {
  std::vector<uint8_t> sheet;
  ASSERT_EQ(EncodeSheetBitmap(DrawSpriteSheet(), &sheet), 0);
  EXPECT_TRUE(ReadWholeFile(HOPFALL_SHEET_PATH) == sheet)
      << "resources/sprite_sheet.bmp is stale: build the sprite-sheet target";

  Picture faces[kIconSizeCount];
  for (int32_t i = 0; i < kIconSizeCount; ++i) faces[i] = DrawIconFace(kIconSizes[i]);
  std::vector<uint8_t> icon;
  ASSERT_EQ(EncodeIcon(faces, kIconSizeCount, &icon), 0);
  EXPECT_TRUE(ReadWholeFile(HOPFALL_ICON_PATH) == icon)
      << "resources/hopfall.ico is stale: build the sprite-sheet target";
}

#ifdef HOPFALL_HAS_SPRITE_DATA
TEST(CommittedFiles, BuiltInSheetIsTheFilesBytes) {
  uint32_t length = 0;
  const uint8_t* bytes = BuiltInSpriteSheet(&length);
  EXPECT_TRUE(std::vector<uint8_t>(bytes, bytes + length) == ReadWholeFile(HOPFALL_SHEET_PATH));
}
#endif

// The icon's directory must agree with its images, and the AND mask with the alpha, or Windows
// shows a black square round the face. The 256-pixel image is a PNG (directory size 0), which
// must decode to the face the generator draws.
TEST(CommittedFiles, IconHoldsFiveImagesWithMatchingMasks) {
  const std::vector<uint8_t> icon = ReadWholeFile(HOPFALL_ICON_PATH);
  const uint32_t sizes[] = {16, 24, 32, 48, 256};
  const uint32_t count = 5;
  ASSERT_GE(icon.size(), 6u + count * 16);
  EXPECT_EQ(Read16(icon, 0), 0u);
  EXPECT_EQ(Read16(icon, 2), 1u);
  ASSERT_EQ(Read16(icon, 4), count);
  size_t end = 6 + count * 16;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = 6 + 16 * i;
    const uint32_t n = sizes[i];
    EXPECT_EQ(icon[entry], n % 256);
    EXPECT_EQ(icon[entry + 1], n % 256);
    EXPECT_EQ(Read16(icon, entry + 6), 32u);
    const uint32_t bytes = Read32(icon, entry + 8);
    const uint32_t at = Read32(icon, entry + 12);
    ASSERT_EQ(at, end) << n;
    ASSERT_LE(at + bytes, icon.size());
    int32_t opaque = 0;
    if (n == 256) {
      const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
      ASSERT_TRUE(std::equal(signature, signature + 8, icon.begin() + at));
      png_image image = {};
      image.version = PNG_IMAGE_VERSION;
      ASSERT_TRUE(png_image_begin_read_from_memory(&image, icon.data() + at, bytes));
      ASSERT_EQ(image.width, n);
      ASSERT_EQ(image.height, n);
      image.format = PNG_FORMAT_RGBA;
      std::vector<uint8_t> rgba(n * n * 4);
      ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
      const Picture face = DrawIconFace(256);
      for (uint32_t p = 0; p < n * n; ++p) {
        const Rgba& want = face.pixels[p];
        ASSERT_TRUE(rgba[p * 4] == want.r && rgba[p * 4 + 1] == want.g &&
                    rgba[p * 4 + 2] == want.b && rgba[p * 4 + 3] == want.a)
            << "256 px icon, pixel " << p % n << "," << p / n;
        if (want.a != 0) ++opaque;
      }
    } else {
      const uint32_t maskRow = (n + 31) / 32 * 4;
      ASSERT_EQ(bytes, 40 + n * n * 4 + maskRow * n) << n;
      EXPECT_EQ(Read32(icon, at), 40u);
      EXPECT_EQ(Read32(icon, at + 4), n);
      EXPECT_EQ(Read32(icon, at + 8), 2 * n);  // colour image and mask
      EXPECT_EQ(Read16(icon, at + 14), 32u);
      for (uint32_t row = 0; row < n; ++row) {
        for (uint32_t x = 0; x < n; ++x) {
          const uint8_t alpha = icon[at + 40 + (row * n + x) * 4 + 3];
          const uint8_t maskByte = icon[at + 40 + n * n * 4 + row * maskRow + x / 8];
          const bool clear = (maskByte >> (7 - x % 8)) & 1;
          EXPECT_EQ(clear, alpha == 0) << n << " px icon, stored row " << row << " x " << x;
          if (alpha != 0) ++opaque;
        }
      }
    }
    EXPECT_GT(opaque, static_cast<int32_t>(n * n / 3)) << n << " px icon is nearly empty";
    end = at + bytes;
  }
  EXPECT_EQ(end, icon.size());
}

struct HeaderField {
  size_t offset;
  int32_t width;  // bytes
  uint32_t value;
  const char* name;
};

TEST(SheetFile, HeaderDescribesA256ColourBottomUpBitmap) {
  const std::vector<uint8_t> file = ReadWholeFile(HOPFALL_SHEET_PATH);
  ASSERT_EQ(file.size(), 42550u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  const HeaderField fields[] = {
      {2, 4, 42550, "file size"},   {10, 4, 1078, "pixel offset"}, {14, 4, 40, "info size"},
      {18, 4, 144, "width"},        {22, 4, 288, "height"},        {26, 2, 1, "planes"},
      {28, 2, 8, "bits per pixel"}, {30, 4, 0, "compression"},     {34, 4, 41472, "image size"},
      {46, 4, 0, "colours used"},
  };
  for (const HeaderField& f : fields) {
    const uint32_t got = f.width == 4 ? Read32(file, f.offset) : Read16(file, f.offset);
    EXPECT_EQ(got, f.value) << f.name;
  }
}

// The committed sheet as the animation sees it after loading: colours resolved through the
// palette, row 0 at the top. Decoded here, not with the generator's reader, so the two cannot
// share a mistake.
class CommittedSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = ReadWholeFile(HOPFALL_SHEET_PATH);
    ASSERT_EQ(file_.size(), 42550u);
  }
  // {r, g, b} of sheet pixel (x, y).
  const uint8_t* Pixel(int32_t x, int32_t y) const {
    static uint8_t rgb[3];
    const uint8_t index = file_[1078 + (287 - y) * 144 + x];
    const uint8_t* entry = &file_[54 + 4 * index];
    rgb[0] = entry[2];
    rgb[1] = entry[1];
    rgb[2] = entry[0];
    return rgb;
  }
  // The mask value, as the blend reads it: the blue channel.
  int32_t Mask(int32_t column, int32_t row, int32_t x, int32_t y) const {
    return Pixel(column * 24 + x, row * 24 + y)[2];
  }
  std::vector<uint8_t> file_;
};

TEST_F(CommittedSheet, MaskRowsArePureGrey) {
  for (int32_t y = 24; y < 264; ++y) {
    for (int32_t x = 0; x < 144; ++x) {
      const uint8_t* p = Pixel(x, y);
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "x " << x << " y " << y;
    }
  }
}

// A full pixel takes its row's level; an edge pixel follows row 1 scaled, within two levels;
// nothing appears in a faded row where row 1 is clear; row 10 is black.
TEST_F(CommittedSheet, FadedRowsAreRowOneScaled) {
  const int32_t levels[] = {255, 230, 204, 179, 153, 128, 102, 77, 51, 0};
  for (int32_t column = 0; column < 6; ++column) {
    for (int32_t row = 1; row <= 10; ++row) {
      for (int32_t y = 0; y < 24; ++y) {
        for (int32_t x = 0; x < 24; ++x) {
          const int32_t full = Mask(column, 1, x, y);
          const int32_t m = Mask(column, row, x, y);
          if (full == 255) {
            ASSERT_EQ(m, levels[row - 1]) << "column " << column << " row " << row;
          } else {
            // Row 10 goes straight to nothing: fade level 9 is invisible.
            const double scaled = row == 10 ? 0.0 : full * (11 - row) / 10.0;
            ASSERT_LE(std::abs(m - scaled), 2.0) << "column " << column << " row " << row;
            if (full == 0) {
              ASSERT_EQ(m, 0) << "column " << column << " row " << row;
            }
          }
        }
      }
    }
  }
}

TEST_F(CommittedSheet, LastRowIsScratchGreyThenWhite) {
  for (int32_t y = 264; y < 288; ++y) {
    for (int32_t x = 0; x < 144; ++x) {
      const uint8_t want = x < 24 ? 189 : 255;
      const uint8_t* p = Pixel(x, y);
      ASSERT_TRUE(p[0] == want && p[1] == want && p[2] == want) << "x " << x << " y " << y;
    }
  }
}

struct Silhouette {
  const char* kind;
  int32_t minX, maxX, minY, maxY;
  int32_t full, edge;
};

TEST_F(CommittedSheet, SilhouettesKeepTheirPlaceAndSize) {
  const Silhouette expected[] = {
      {"RabbitFace", 4, 18, 2, 20, 229, 0},   {"LargeRabbit", 3, 20, 1, 23, 192, 107},
      {"MediumRabbit", 6, 17, 4, 19, 76, 68}, {"SmallRabbit", 8, 15, 8, 15, 12, 38},
      {"Carrot", 7, 15, 2, 22, 153, 0},       {"Flower", 6, 17, 6, 17, 67, 45},
  };
  for (int32_t column = 0; column < 6; ++column) {
    const Silhouette& want = expected[column];
    Silhouette got = {want.kind, 24, -1, 24, -1, 0, 0};
    for (int32_t y = 0; y < 24; ++y) {
      for (int32_t x = 0; x < 24; ++x) {
        const int32_t m = Mask(column, 1, x, y);
        if (m == 0) continue;
        ++(m == 255 ? got.full : got.edge);
        got.minX = std::min(got.minX, x);
        got.maxX = std::max(got.maxX, x);
        got.minY = std::min(got.minY, y);
        got.maxY = std::max(got.maxY, y);
      }
    }
    EXPECT_NEAR(got.minX, want.minX, 1) << want.kind;
    EXPECT_NEAR(got.maxX, want.maxX, 1) << want.kind;
    EXPECT_NEAR(got.minY, want.minY, 1) << want.kind;
    EXPECT_NEAR(got.maxY, want.maxY, 1) << want.kind;
    // A tenth either way, a little more for the smallest counts; a hard edge stays hard.
    EXPECT_NEAR(got.full, want.full, want.full / 10 + 2) << want.kind;
    EXPECT_NEAR(got.edge, want.edge, want.edge == 0 ? 0 : want.edge / 10 + 2) << want.kind;
  }
}

// The white rabbits are all mask; the outlined sprites must be ringed in black wherever their
// mask meets the outside, or a coloured fringe shows on the desktop.
TEST_F(CommittedSheet, ColourCellsMatchTheirMasks) {
  for (int32_t column = 1; column <= 3; ++column) {
    for (int32_t y = 0; y < 24; ++y) {
      for (int32_t x = 0; x < 24; ++x) {
        const uint8_t* p = Pixel(column * 24 + x, y);
        ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << "column " << column;
      }
    }
  }
  for (int32_t column : {0, 4}) {
    for (int32_t y = 0; y < 24; ++y) {
      for (int32_t x = 0; x < 24; ++x) {
        if (Mask(column, 1, x, y) == 0) continue;
        const bool rim = x == 0 || y == 0 || x == 23 || y == 23 || Mask(column, 1, x - 1, y) == 0 ||
                         Mask(column, 1, x + 1, y) == 0 || Mask(column, 1, x, y - 1) == 0 ||
                         Mask(column, 1, x, y + 1) == 0;
        const uint8_t* p = Pixel(column * 24 + x, y);
        if (rim) {
          EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0)
              << "column " << column << " x " << x << " y " << y;
        }
      }
    }
  }
}

}  // namespace
