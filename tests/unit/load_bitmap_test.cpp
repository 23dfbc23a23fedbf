// SPDX-License-Identifier: MIT
#include "imaging/load_bitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/convert_bits.h"
#include "imaging/drawing_surface.h"
#include "platform/soft/soft_platform.h"
#include "surface_rig.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Colour = std::array<uint8_t, 3>;  // blue, green, red

// A bitmap file image built field by field. Header fields that do not fit in `headerSize` are
// left out, as a writer of that header size would.
struct TestBitmap {
  uint32_t headerSize = 40;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitsPerPixel = 8;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;
  Bytes colourTable;  // raw entries, 4 or 3 bytes each
  Bytes rows;         // stored rows, bottom-up, padded
};

void Put(Bytes* b, size_t at, uint32_t value, int size) {
  if (b->size() < at + size) b->resize(at + size, 0);
  for (int k = 0; k < size; ++k) (*b)[at + k] = static_cast<uint8_t>(value >> (8 * k));
}

Bytes MakeBitmap(const TestBitmap& form) {
  Bytes b = {'B', 'M'};
  Put(&b, 2, 0x12345678, 4);  // file size: not read
  Put(&b, 10, 0xDEAD, 4);     // row offset: not read, so a wrong one must not matter
  Bytes header;
  Put(&header, 0, form.headerSize, 4);
  if (form.headerSize == 12) {
    Put(&header, 4, static_cast<uint32_t>(form.width), 2);
    Put(&header, 6, static_cast<uint32_t>(form.height), 2);
    Put(&header, 8, 1, 2);
    Put(&header, 10, form.bitsPerPixel, 2);
  } else {
    Put(&header, 4, static_cast<uint32_t>(form.width), 4);
    Put(&header, 8, static_cast<uint32_t>(form.height), 4);
    Put(&header, 12, 1, 2);
    Put(&header, 14, form.bitsPerPixel, 2);
    Put(&header, 16, form.compression, 4);
    Put(&header, 32, form.coloursUsed, 4);
  }
  header.resize(form.headerSize, 0);
  b.insert(b.end(), header.begin(), header.end());
  b.insert(b.end(), form.colourTable.begin(), form.colourTable.end());
  b.insert(b.end(), form.rows.begin(), form.rows.end());
  return b;
}

// Stored rows for an image given top-down: pixel(x, y) returns the index (8 bits) or the colour
// (24 bits, blue in the low byte).
Bytes StoredRows(int32_t width, int32_t height, int bits,
                 const std::function<uint32_t(int32_t, int32_t)>& pixel) {
  const int32_t stride = (width * (bits / 8) + 3) & ~3;
  Bytes rows(static_cast<size_t>(stride) * height, 0x77);  // padding that must not show
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = rows.data() + static_cast<size_t>(height - 1 - y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = pixel(x, y);
      for (int k = 0; k < bits / 8; ++k)
        row[x * (bits / 8) + k] = static_cast<uint8_t>(v >> (8 * k));
    }
  }
  return rows;
}

Bytes ColourTable(const std::vector<Colour>& colours, int entrySize, uint8_t fourth = 0xFF) {
  Bytes t;
  for (const Colour& c : colours) {
    t.insert(t.end(), c.begin(), c.end());
    if (entrySize == 4) t.push_back(fourth);
  }
  return t;
}

// The target pixel a colour becomes at `depth`, at offsets (i, j) within the converted rectangle.
uint32_t Expected(int depth, Colour c, int32_t i, int32_t j) {
  if (depth == 16) {
    const uint32_t cell = static_cast<uint32_t>((j & 3) * 4 + (i & 3));
    return QuantiseChannel(c[0], cell) | QuantiseChannel(c[1], cell) << 5 |
           QuantiseChannel(c[2], cell) << 10;
  }
  return c[0] | c[1] << 8 | c[2] << 16;  // the fourth byte at 32 bits is 0
}

constexpr uint8_t kUntouched = 0xA5;

// The saver's surfaces at one depth: the SpriteSurface at its real size, small others.
class LoadBitmapTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    OpenSurfaceRig(&rig, GetParam());
    windowDc = rig.windowDc;
    ASSERT_EQ(CreateDrawingSurface(&ScreenSurface, windowDc, 13, 9, GetParam()), 0);
    ASSERT_EQ(CreateDrawingSurface(&WorkSurface, windowDc, 13, 9, GetParam()), 0);
    ASSERT_EQ(CreateDrawingSurface(&SpriteSurface, windowDc, kSpriteSurfaceWidth,
                                   kSpriteSurfaceHeight, GetParam()),
              0);
    for (DrawingSurface* s : {&ScreenSurface, &WorkSurface, &SpriteSurface})
      std::memset(s->pixels, kUntouched, static_cast<size_t>(s->rowStride) * s->height);
  }
  void TearDown() override { CloseSurfaceRig(&rig); }
  static uint32_t Get(const DrawingSurface& s, int32_t x, int32_t y) {
    const uint8_t* p = s.pixels + static_cast<size_t>(y) * s.rowStride + x * s.bytesPerPixel;
    uint32_t value = 0;
    for (int k = 0; k < s.bytesPerPixel; ++k) value |= static_cast<uint32_t>(p[k]) << (8 * k);
    return value;
  }
  static bool Untouched(const DrawingSurface& s, int32_t x, int32_t y) {
    const uint8_t* p = s.pixels + static_cast<size_t>(y) * s.rowStride + x * s.bytesPerPixel;
    for (int k = 0; k < s.bytesPerPixel; ++k)
      if (p[k] != kUntouched) return false;
    return true;
  }
  static bool AllUntouched(const DrawingSurface& s) {
    for (int32_t i = 0; i < s.rowStride * s.height; ++i)
      if (s.pixels[i] != kUntouched) return false;
    return true;
  }
  int Load(const Bytes& bitmap, DrawingSurface& s = SpriteSurface, uint16_t x = 0, uint16_t y = 0) {
    Bytes exact(bitmap);  // exactly `length` bytes, so a read past them is caught
    return LoadBitmapToSurface(&s, x, y, exact.data(), static_cast<uint32_t>(exact.size()));
  }
  SurfaceRig rig;
  PlatformDc windowDc = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Depths, LoadBitmapTest, ::testing::Values(16, 24, 32),
                         [](const auto& info) { return std::to_string(info.param) + "bpp"; });

TEST(DitherTable, QuantisationWorkedValues) {
  struct Case {
    uint32_t v;
    uint32_t everywhere;  // the value in every cell...
    uint32_t other;       // ...except in these cells, where it is `other`
    std::vector<uint32_t> cells;
  };
  const Case cases[] = {
      {0, 0, 0, {}},
      {255, 31, 0, {}},
      {248, 30, 0, {}},
      {254, 31, 30, {3, 9}},
      {7, 1, 0, {}},
      {8, 0, 0, {}},
      {15, 1, 0, {}},
      {16, 1, 0, {}},
      {127, 15, 0, {}},
      {128, 15, 0, {}},
      {3, 0, 1, {1, 3, 4, 6, 9, 11, 12, 14}},
  };
  for (const Case& c : cases) {
    for (uint32_t cell = 0; cell < 16; ++cell) {
      bool listed = false;
      for (uint32_t l : c.cells) listed = listed || l == cell;
      EXPECT_EQ(QuantiseChannel(c.v, cell), listed ? c.other : c.everywhere)
          << "v=" << c.v << " cell " << cell;
    }
  }
  for (uint32_t v = 0; v < 256; ++v)
    for (uint32_t cell = 0; cell < 16; ++cell) ASSERT_LE(QuantiseChannel(v, cell), 31u);
}

// The sheet's own shape: 144 x 288, 8 bits, 256 colours (colours used 0), 40-byte header, rows
// 1078 bytes into the file, bottom-up; it fills the top-left corner and nothing else.
TEST_P(LoadBitmapTest, SpriteSheetShapedBitmap) {
  std::vector<Colour> colours;
  for (int k = 0; k < 256; ++k)
    colours.push_back(
        {static_cast<uint8_t>(k), static_cast<uint8_t>(255 - k), static_cast<uint8_t>(k * 37)});
  auto index = [](int32_t x, int32_t y) { return static_cast<uint32_t>((x * 3 + y * 5) & 255); };
  TestBitmap form;
  form.width = 144;
  form.height = 288;
  form.colourTable = ColourTable(colours, 4, 0xFF);
  form.rows = StoredRows(144, 288, 8, index);
  const Bytes bitmap = MakeBitmap(form);
  ASSERT_EQ(bitmap.size(), 1078u + 144 * 288);

  ASSERT_EQ(Load(bitmap), 0);
  for (int32_t y = 0; y < 288; ++y)
    for (int32_t x = 0; x < 144; ++x)
      ASSERT_EQ(Get(SpriteSurface, x, y), Expected(GetParam(), colours[index(x, y)], x, y))
          << x << "," << y;
  for (int32_t y = 0; y < kSpriteSurfaceHeight; ++y)
    for (int32_t x = y < 288 ? 144 : 0; x < kSpriteSurfaceWidth; ++x)
      ASSERT_TRUE(Untouched(SpriteSurface, x, y)) << x << "," << y;
}

TEST_P(LoadBitmapTest, DitherCellCountsFromTheRectangleCorner) {
  // Blue 3 shows the cell pattern; green 254 its two exceptions; red 128 is 15 everywhere.
  TestBitmap form;
  form.bitsPerPixel = 24;
  form.width = 5;
  form.height = 6;
  form.rows = StoredRows(5, 6, 24, [](int32_t, int32_t) { return 3u | 254u << 8 | 128u << 16; });
  ASSERT_EQ(Load(MakeBitmap(form), ScreenSurface, 3, 1), 0);
  const std::vector<uint32_t> ones = {1, 3, 4, 6, 9, 11, 12, 14};
  for (int32_t j = 0; j < 6; ++j)
    for (int32_t i = 0; i < 5; ++i) {
      const uint32_t cell = (j & 3) * 4 + (i & 3);
      bool one = false;
      for (uint32_t c : ones) one = one || c == cell;
      const uint32_t green = (cell == 3 || cell == 9) ? 30 : 31;
      const uint32_t expected =
          GetParam() == 16 ? (one ? 1u : 0u) | green << 5 | 15u << 10 : 3u | 254u << 8 | 128u << 16;
      EXPECT_EQ(Get(ScreenSurface, 3 + i, 1 + j), expected) << i << "," << j;
    }
}

TEST_P(LoadBitmapTest, BlackAndWhiteAndTheFourthByte) {
  TestBitmap form;
  form.width = 2;
  form.height = 1;
  form.coloursUsed = 2;
  form.colourTable = ColourTable({{255, 255, 255}, {0, 0, 0}}, 4, 0xFF);
  form.rows = StoredRows(2, 1, 8, [](int32_t x, int32_t) { return static_cast<uint32_t>(x); });
  ASSERT_EQ(Load(MakeBitmap(form)), 0);
  const uint32_t white = GetParam() == 16 ? 0x7FFFu : 0xFFFFFFu;
  EXPECT_EQ(Get(SpriteSurface, 0, 0), white) << "at 32 bits the fourth byte is 0";
  EXPECT_EQ(Get(SpriteSurface, 1, 0), 0u);
}

// 24-bit rows are exact at 24 and 32 bits, with their padding skipped; a 24-bit bitmap with a
// colour count has its rows after that many entries.
TEST_P(LoadBitmapTest, TwentyFourBitRowsAfterAnyColourTable) {
  auto colour = [](int32_t x, int32_t y) {
    return static_cast<uint32_t>((x * 40 + 1) | (y * 50 + 2) << 8 | (x * y + 3) << 16);
  };
  for (uint32_t used : {0u, 16u}) {
    TestBitmap form;
    form.bitsPerPixel = 24;
    form.width = 5;  // 15 bytes a row, stored in 16
    form.height = 3;
    form.coloursUsed = used;
    form.colourTable = Bytes(used * 4, 0xEE);
    form.rows = StoredRows(5, 3, 24, colour);
    const Bytes bitmap = MakeBitmap(form);
    ASSERT_EQ(bitmap.size(), 14u + 40 + used * 4 + 48);
    ASSERT_EQ(Load(bitmap), 0);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        const uint32_t c = colour(x, y);
        const Colour bgr = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                            static_cast<uint8_t>(c >> 16)};
        EXPECT_EQ(Get(SpriteSurface, x, y), Expected(GetParam(), bgr, x, y))
            << "colours used " << used << " at " << x << "," << y;
      }
    EXPECT_TRUE(Untouched(SpriteSurface, 5, 0));
  }
}

// The small header is read in its own layout: 16-bit sizes, bits at 10, 3-byte colour entries.
TEST_P(LoadBitmapTest, TwelveByteHeaderInItsOwnLayout) {
  std::vector<Colour> colours(256, Colour{1, 2, 3});
  colours[1] = {10, 20, 30};
  colours[2] = {200, 100, 50};
  TestBitmap form;
  form.headerSize = 12;
  form.width = 3;
  form.height = 2;
  form.colourTable = ColourTable(colours, 3);
  form.rows =
      StoredRows(3, 2, 8, [](int32_t x, int32_t y) { return static_cast<uint32_t>(x + y) % 3; });
  ASSERT_EQ(Load(MakeBitmap(form)), 0);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x)
      EXPECT_EQ(Get(SpriteSurface, x, y), Expected(GetParam(), colours[(x + y) % 3], x, y))
          << x << "," << y;

  TestBitmap deep;
  deep.headerSize = 12;
  deep.bitsPerPixel = 24;
  deep.width = 2;
  deep.height = 2;
  deep.rows =
      StoredRows(2, 2, 24, [](int32_t x, int32_t y) { return 0x102030u * (1 + x + 2 * y); });
  ASSERT_EQ(Load(MakeBitmap(deep), ScreenSurface), 0);
  const uint32_t c = 0x102030u * 4;  // pixel (1, 1)
  EXPECT_EQ(Get(ScreenSurface, 1, 1),
            Expected(GetParam(),
                     {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                      static_cast<uint8_t>(c >> 16)},
                     1, 1));
}

// Headers of 16 to 35 bytes end before the compression or colours-used fields: what follows them
// is the colour table, and must not be read as those fields.
TEST_P(LoadBitmapTest, ShortHeadersReadOnlyTheFieldsTheyHold) {
  std::vector<Colour> colours(256, Colour{7, 7, 7});
  colours[0] = {1, 0, 0};  // at offset 16: compression 1 if read as such
  colours[2] = {2, 0, 0};  // at offset 32 of a 24-byte header: colours used 2 if read as such
  for (uint32_t headerSize : {16u, 24u}) {
    TestBitmap form;
    form.headerSize = headerSize;
    form.width = 2;
    form.height = 1;
    form.colourTable = ColourTable(colours, 4, 0);
    form.rows = StoredRows(2, 1, 8, [](int32_t x, int32_t) { return x == 0 ? 5u : 2u; });
    ASSERT_EQ(Load(MakeBitmap(form)), 0) << headerSize;
    EXPECT_EQ(Get(SpriteSurface, 0, 0), Expected(GetParam(), colours[5], 0, 0)) << headerSize;
    EXPECT_EQ(Get(SpriteSurface, 1, 0), Expected(GetParam(), colours[2], 1, 0)) << headerSize;
  }
}

// A pixel value at or past the colour count is black; the table is never read past its end.
TEST_P(LoadBitmapTest, PixelPastTheColourCountIsBlack) {
  TestBitmap form;
  form.width = 4;
  form.height = 1;
  form.coloursUsed = 2;
  form.colourTable = ColourTable({{9, 9, 9}, {200, 200, 200}}, 4);
  const uint32_t values[] = {1, 2, 255, 0};
  form.rows = StoredRows(4, 1, 8, [&](int32_t x, int32_t) { return values[x]; });
  ASSERT_EQ(Load(MakeBitmap(form)), 0);
  EXPECT_EQ(Get(SpriteSurface, 0, 0), Expected(GetParam(), {200, 200, 200}, 0, 0));
  EXPECT_EQ(Get(SpriteSurface, 1, 0), 0u);
  EXPECT_EQ(Get(SpriteSurface, 2, 0), 0u);
  EXPECT_EQ(Get(SpriteSurface, 3, 0), Expected(GetParam(), {9, 9, 9}, 3, 0));
}

TEST_P(LoadBitmapTest, RefusedBitmapsWriteNothing) {
  TestBitmap good;
  good.width = 4;
  good.height = 3;
  good.coloursUsed = 4;
  good.colourTable = ColourTable({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}, 4);
  good.rows = StoredRows(4, 3, 8, [](int32_t x, int32_t) { return static_cast<uint32_t>(x); });
  ASSERT_EQ(MakeBitmap(good).size(), 14u + 40 + 16 + 12);

  // Each case damages the good bitmap's description or its bytes.
  struct Case {
    const char* name;
    std::function<void(TestBitmap*)> form;
    std::function<void(Bytes*)> bytes;
  };
  auto form = [](std::function<void(TestBitmap*)> f) { return f; };
  auto bytes = [](std::function<void(Bytes*)> f) { return f; };
  const Case cases[] = {
      {"no BM", nullptr, bytes([](Bytes* b) { (*b)[1] = 'A'; })},
      {"header size 0", form([](TestBitmap* s) { s->headerSize = 0; }), nullptr},
      {"header size 11", nullptr, bytes([](Bytes* b) { Put(b, 14, 11, 4); })},
      {"header size 13", nullptr, bytes([](Bytes* b) { Put(b, 14, 13, 4); })},
      {"header size 15", nullptr, bytes([](Bytes* b) { Put(b, 14, 15, 4); })},
      {"header size past the end", nullptr, bytes([](Bytes* b) { Put(b, 14, 83, 4); })},
      {"header size 0xFFFFFFFF", nullptr, bytes([](Bytes* b) { Put(b, 14, 0xFFFFFFFF, 4); })},
      {"1 bit", form([](TestBitmap* s) { s->bitsPerPixel = 1; }), nullptr},
      {"4 bits", form([](TestBitmap* s) { s->bitsPerPixel = 4; }), nullptr},
      {"16 bits", form([](TestBitmap* s) { s->bitsPerPixel = 16; }), nullptr},
      {"32 bits", form([](TestBitmap* s) { s->bitsPerPixel = 32; }), nullptr},
      {"RLE8", form([](TestBitmap* s) { s->compression = 1; }), nullptr},
      {"bit fields", form([](TestBitmap* s) { s->compression = 3; }), nullptr},
      {"257 colours at 8 bits", form([](TestBitmap* s) { s->coloursUsed = 257; }), nullptr},
      {"colour table cut short", form([](TestBitmap* s) {
         s->coloursUsed = 30;
         s->rows.clear();
       }),
       nullptr},
      {"colours used 0 means 256, which are not there",
       form([](TestBitmap* s) { s->coloursUsed = 0; }), nullptr},
      {"last row one byte short", nullptr, bytes([](Bytes* b) { b->pop_back(); })},
      {"one row more than held", form([](TestBitmap* s) { s->height = 4; }), nullptr},
      {"rows that overflow 32 bits", form([](TestBitmap* s) {
         s->width = 0x7FFFFFFF;
         s->height = 0x7FFFFFFF;
       }),
       nullptr},
      {"24 bits with a colour count past the end", form([](TestBitmap* s) {
         s->bitsPerPixel = 24;
         s->coloursUsed = 0x40000000;
       }),
       nullptr},
      {"shorter than the headers", nullptr, bytes([](Bytes* b) { b->resize(16); })},
      {"12-byte header claiming 256 colours it lacks",
       form([](TestBitmap* s) { s->headerSize = 12; }), nullptr},
  };
  for (const Case& c : cases) {
    TestBitmap s = good;
    if (c.form) c.form(&s);
    Bytes b = MakeBitmap(s);
    if (c.bytes) c.bytes(&b);
    EXPECT_EQ(Load(b), -1) << c.name;
    EXPECT_TRUE(AllUntouched(SpriteSurface)) << c.name;
  }
  EXPECT_EQ(LoadBitmapToSurface(&SpriteSurface, 0, 0, nullptr, 0), -1);
}

// Passed to the conversion (0), which then draws nothing.
TEST_P(LoadBitmapTest, AcceptedButNothingDrawn) {
  TestBitmap topDown;
  topDown.bitsPerPixel = 24;
  topDown.width = 2;
  topDown.height = -2;
  topDown.rows = Bytes(16, 0x33);
  EXPECT_EQ(Load(MakeBitmap(topDown)), 0);
  TestBitmap empty;
  empty.bitsPerPixel = 24;
  empty.width = 0;
  empty.height = 5;
  EXPECT_EQ(Load(MakeBitmap(empty)), 0);
  // Into no surface, or a record no surface was made in: refused by the conversion.
  TestBitmap one;
  one.bitsPerPixel = 24;
  one.width = 1;
  one.height = 1;
  one.rows = Bytes(4, 0x44);
  Bytes b = MakeBitmap(one);
  EXPECT_EQ(LoadBitmapToSurface(nullptr, 0, 0, b.data(), static_cast<uint32_t>(b.size())), 0);
  DrawingSurface unmade{};
  EXPECT_EQ(Load(b, unmade), 0);
  EXPECT_TRUE(AllUntouched(SpriteSurface));
  EXPECT_TRUE(AllUntouched(WorkSurface));
}

// The conversion on its own: corners, clipping at the target's edge, and the source rectangle.
TEST_P(LoadBitmapTest, ConversionCornersAndClipping) {
  // A 6 x 4 24-bit bitmap whose pixel (x, y) has blue 10 x + 1 and green 10 y + 1.
  Bytes rows = StoredRows(6, 4, 24, [](int32_t x, int32_t y) {
    return static_cast<uint32_t>((10 * x + 1) | (10 * y + 1) << 8);
  });
  BitmapLayout layout{6, 4, 24, nullptr, 0, 4, static_cast<uint32_t>(rows.size())};
  auto at = [](int32_t x, int32_t y) {
    return Colour{static_cast<uint8_t>(10 * x + 1), static_cast<uint8_t>(10 * y + 1), 0};
  };
  DrawingSurface* screen = &ScreenSurface;  // 13 x 9
  DrawingSurface unmade{};
  struct Case {
    const char* name;
    DrawingSurface* target;
    int32_t x, y, width, height, sx, sy;
    int result;
  };
  const Case refused[] = {
      {"x at the width draws nothing", screen, 13, 0, 6, 4, 0, 0, 0},
      {"x past the width", screen, 14, 0, 6, 4, 0, 0, -1},
      {"y past the height", screen, 0, 10, 6, 4, 0, 0, -1},
      {"source x past the bitmap", screen, 0, 0, 6, 4, 7, 0, -1},
      {"source y at the bitmap's height", screen, 0, 0, 6, 4, 0, 4, 0},
      {"negative x", screen, -1, 0, 6, 4, 0, 0, -1},
      {"negative source y", screen, 0, 0, 6, 4, 0, -1, -1},
      {"a surface not made", &unmade, 0, 0, 6, 4, 0, 0, -1},
      {"no surface", nullptr, 0, 0, 6, 4, 0, 0, -1},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(ConvertBitsToSurface(c.target, c.x, c.y, c.width, c.height, c.sx, c.sy, rows.data(),
                                   &layout),
              c.result)
        << c.name;
    EXPECT_TRUE(AllUntouched(ScreenSurface)) << c.name;
  }
  // The top image row is the last stored row; its pixels end 2 bytes before its padding does.
  BitmapLayout shortRows = layout;
  shortRows.rowBytes = 3 * 20 + 6 * 3 - 1;
  EXPECT_EQ(ConvertBitsToSurface(screen, 0, 0, 6, 4, 0, 0, rows.data(), &shortRows), -1);
  EXPECT_TRUE(AllUntouched(ScreenSurface));

  // Cut at the right edge: three columns land, and each row still comes from the right place.
  ASSERT_EQ(ConvertBitsToSurface(screen, 10, 5, 6, 4, 0, 0, rows.data(), &layout), 0);
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_EQ(Get(ScreenSurface, 10 + i, 5 + j), Expected(GetParam(), at(i, j), i, j))
          << i << "," << j;
  // A source rectangle from (2, 1), 3 x 2, at (0, 0).
  ASSERT_EQ(ConvertBitsToSurface(screen, 0, 0, 3, 2, 2, 1, rows.data(), &layout), 0);
  for (int32_t j = 0; j < 2; ++j)
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_EQ(Get(ScreenSurface, i, j), Expected(GetParam(), at(2 + i, 1 + j), i, j))
          << i << "," << j;
  EXPECT_TRUE(Untouched(ScreenSurface, 3, 0));
  EXPECT_TRUE(Untouched(ScreenSurface, 0, 2));

  // A display depth the conversion has no rule for: 0, nothing written.
  const int32_t bits = ScreenSurface.bitsPerPixel;
  ScreenSurface.bitsPerPixel = 8;
  std::memset(ScreenSurface.pixels, kUntouched, static_cast<size_t>(ScreenSurface.rowStride) * 9);
  EXPECT_EQ(ConvertBitsToSurface(screen, 0, 0, 6, 4, 0, 0, rows.data(), &layout), 0);
  ScreenSurface.bitsPerPixel = bits;
  EXPECT_TRUE(AllUntouched(ScreenSurface));
}

}  // namespace
