// SPDX-License-Identifier: MIT
#include "tools/sheetgen/sprite_art.h"

#include <algorithm>
#include <cmath>

#include "tools/sheetgen/sheet_palette.h"

namespace {

// Hard-edged sprites are drawn as text, one character a pixel. '.' is outside the sprite: it takes
// the cell's ground colour and is left out of the mask.
struct InkKey {
  char symbol;
  Rgba colour;
};

const InkKey kInks[] = {
    {'K', kBlack},        {'W', kWhite},       {'P', kInnerEarPink}, {'p', kCheekPink},
    {'O', kCarrotOrange}, {'o', kCarrotLight}, {'B', kCarrotBrown},  {'G', kLeafGreen},
    {'g', kLeafLight},    {'C', kFlowerCream}, {'s', kPetalSeam},    {'A', kFlowerAmber},
    {'Y', kFlowerYellow}, {'y', kFlowerPale},
};

const char* const kRabbitFaceArt[kCellSize] = {
    "........................",  //
    "........................",  //
    "......KKK.....KKK.......",  //
    ".....KWWWK...KWWWK......",  //
    ".....KWPWK...KWPWK......",  //
    ".....KWPWK...KWPWK......",  //
    ".....KWPWK...KWPWK......",  //
    ".....KWPWK...KWPWK......",  //
    ".....KWPWK...KWPWK......",  //
    ".....KWPWKKKKKWPWK......",  //
    "....KWWWWWWWWWWWWWK.....",  //
    "....KWWWWWWWWWWWWWK.....",  //
    "....KWWWWWWWWWWWWWK.....",  //
    "....KWWWKWWWWWKWWWK.....",  //
    "....KWWWWWWWWWWWWWK.....",  //
    "....KWppWWWPWWWppWK.....",  //
    "....KWWWWWKWKWWWWWK.....",  //
    ".....KWWWWWWWWWWWK......",  //
    ".....KWWWWWWWWWWWK......",  //
    "......KKWWWWWWWKK.......",  //
    "........KKKKKKK.........",  //
    "........................",  //
    "........................",  //
    "........................",  //
};

// Sixteen pixels square, for the smallest icon; the sheet's face does not shrink cleanly.
const char* const kSmallFaceArt[16] = {
    "................",  //
    "..KKK.....KKK...",  //
    "..KPK.....KPK...",  //
    "..KPK.....KPK...",  //
    "..KPK.....KPK...",  //
    "..KPKKKKKKKPK...",  //
    ".KWWWWWWWWWWWK..",  //
    ".KWWWWWWWWWWWK..",  //
    ".KWWKWWWWWKWWK..",  //
    ".KWWWWWWWWWWWK..",  //
    ".KWppWWPWWppWK..",  //
    ".KWWWWKWKWWWWK..",  //
    "..KWWWWWWWWWK...",  //
    "...KKKKKKKKK....",  //
    "................",  //
    "................",  //
};

const char* const kCarrotArt[kCellSize] = {
    "........................",  //
    "........................",  //
    ".......KKK.K.KKK........",  //
    ".......KgGKgKGgK........",  //
    "........KGKGKGK.........",  //
    "........KGGGGGK.........",  //
    ".......KKKGGGKKK........",  //
    ".......KOOOOOOOK........",  //
    ".......KOOOOOOoK........",  //
    ".......KBBOOOOoK........",  //
    ".......KOOOOOOoK........",  //
    ".......KOOOOOOOK........",  //
    ".......KOOOOOOOK........",  //
    ".......KBBOOOOOK........",  //
    ".......KOOOOOoOK........",  //
    "........KOOOOoK.........",  //
    "........KOOOOOK.........",  //
    "........KOOOOOK.........",  //
    ".........KOOOK..........",  //
    ".........KOOOK..........",  //
    "..........KOK...........",  //
    "..........KOK...........",  //
    "...........K............",  //
    "........................",  //
};

// Colour only: the blossom's outline comes from its soft mask. Short seams part the petals.
const char* const kFlowerArt[kCellSize] = {
    "CCCCCCCCCCCCCCCCCCCCCCCC",  //
    "CCCCCCCCCCCCCCCCCCCCCCCC",  //
    "CCCCCCCCCCCCCCCCCCCCCCCC",  //
    "CCCCCCCCCCCCCCCCCCCCCCCC",  //
    "CCCCCCCCCCCCCCCCCCCCCCCC",  //
    "CCCCCCCCCCCCCCCCCCCCCCCC",  //
    "CCCCCCCCCCCCCCCCCCCCCCCC",  //
    "CCCCCCCsCCCCCCCCsCCCCCCC",  //
    "CCCCCCCCsCCssCCsCCCCCCCC",  //
    "CCCCCCCCCCCCCCCCCCCCCCCC",  //
    "CCCCCCCCCCyYYyCCCCCCCCCC",  //
    "CCCCCCCCsCYAAYCsCCCCCCCC",  //
    "CCCCCCCCsCYAAYCsCCCCCCCC",  //
    "CCCCCCCCCCyYYyCCCCCCCCCC",  //
    "CCCCCCCCCCCCCCCCCCCCCCCC",  //
    "CCCCCCCCsCCssCCsCCCCCCCC",  //
    "CCCCCCCsCCCCCCCCsCCCCCCC",  //
    "CCCCCCCCCCCCCCCCCCCCCCCC",  //
    "CCCCCCCCCCCCCCCCCCCCCCCC",  //
    "CCCCCCCCCCCCCCCCCCCCCCCC",  //
    "CCCCCCCCCCCCCCCCCCCCCCCC",  //
    "CCCCCCCCCCCCCCCCCCCCCCCC",  //
    "CCCCCCCCCCCCCCCCCCCCCCCC",  //
    "CCCCCCCCCCCCCCCCCCCCCCCC",  //
};

// Soft sprites are unions of ellipses with a blurred rim, measured by supersampling.
struct Ellipse {
  double cx;
  double cy;
  double rx;
  double ry;
  double tiltDegrees;  // clockwise, about the centre
};

struct SoftShape {
  Ellipse parts[3];
  int32_t partCount;
  double rimWidth;  // pixels over which the edge goes from opaque to clear
};

// A round head and two long upright ears, their tips leaning out a little.
const SoftShape kLargeRabbitShape = {
    {{12.0, 16.9, 8.4, 6.7, 0.0}, {8.4, 7.5, 2.3, 6.5, -6.0}, {15.6, 7.5, 2.3, 6.5, 6.0}}, 3, 0.35};
const SoftShape kMediumRabbitShape = {
    {{12.0, 15.7, 5.5, 4.2, 0.0}, {9.6, 8.4, 1.6, 4.4, -6.0}, {14.4, 8.4, 1.6, 4.4, 6.0}}, 3, 0.05};
const SoftShape kSmallRabbitShape = {
    {{12.0, 13.4, 3.7, 2.5, 0.0}, {10.4, 10.3, 1.0, 2.3, -6.0}, {13.6, 10.3, 1.0, 2.3, 6.0}},
    3,
    0.6};
const SoftShape kFlowerShape = {{{12.0, 12.0, 5.5, 5.5, 0.0}}, 1, 0.4};

constexpr int32_t kSamplesPerAxis = 16;
constexpr double kPi = 3.14159265358979323846;

// Signed distance from the ellipse's outline, negative inside; first-order, which is close
// enough near the rim, the only place it is used for more than its sign.
double EllipseDistance(const Ellipse& e, double x, double y) {
  const double angle = e.tiltDegrees * kPi / 180.0;
  const double dx = x - e.cx;
  const double dy = y - e.cy;
  // Turn the point back by the tilt so the ellipse is axis-aligned.
  const double u = dx * std::cos(angle) + dy * std::sin(angle);
  const double v = -dx * std::sin(angle) + dy * std::cos(angle);
  const double f = std::sqrt((u * u) / (e.rx * e.rx) + (v * v) / (e.ry * e.ry));
  const double gradient =
      std::sqrt((u * u) / (e.rx * e.rx * e.rx * e.rx) + (v * v) / (e.ry * e.ry * e.ry * e.ry));
  if (gradient < 1e-9) return -std::min(e.rx, e.ry);
  return (f - 1.0) * f / gradient;
}

// Coverage of pixel (x, y) as a mask value, 0 to 255: each sample is weighted by where it lies
// across the rim, so the rim is as soft as the shape asks.
uint8_t Coverage(const SoftShape& shape, int32_t x, int32_t y) {
  double sum = 0.0;
  for (int32_t sy = 0; sy < kSamplesPerAxis; ++sy) {
    for (int32_t sx = 0; sx < kSamplesPerAxis; ++sx) {
      const double px = x + (sx + 0.5) / kSamplesPerAxis;
      const double py = y + (sy + 0.5) / kSamplesPerAxis;
      double distance = EllipseDistance(shape.parts[0], px, py);
      for (int32_t i = 1; i < shape.partCount; ++i) {
        distance = std::min(distance, EllipseDistance(shape.parts[i], px, py));
      }
      sum += std::clamp(-distance / shape.rimWidth, 0.0, 1.0);
    }
  }
  return static_cast<uint8_t>(std::lround(sum * 255.0 / (kSamplesPerAxis * kSamplesPerAxis)));
}

Rgba InkColour(char symbol, Rgba ground) {
  for (const InkKey& ink : kInks) {
    if (ink.symbol == symbol) return ink.colour;
  }
  return ground;
}

Rgba Grey(uint8_t level) {
  return Rgba{level, level, level, 255};
}

void FillCell(Picture* sheet, int32_t column, int32_t row, Rgba colour) {
  for (int32_t y = 0; y < kCellSize; ++y) {
    for (int32_t x = 0; x < kCellSize; ++x) {
      PixelAt(sheet, column * kCellSize + x, row * kCellSize + y) = colour;
    }
  }
}

// Colour cell from text art, and the row 1 mask of its inked pixels.
void DrawArtColumn(Picture* sheet, int32_t column, const char* const art[], Rgba ground,
                   uint8_t mask[kCellSize][kCellSize]) {
  for (int32_t y = 0; y < kCellSize; ++y) {
    for (int32_t x = 0; x < kCellSize; ++x) {
      const char symbol = art[y][x];
      PixelAt(sheet, column * kCellSize + x, y) = InkColour(symbol, ground);
      mask[y][x] = symbol == '.' ? 0 : 255;
    }
  }
}

void ShapeMask(const SoftShape& shape, uint8_t mask[kCellSize][kCellSize]) {
  for (int32_t y = 0; y < kCellSize; ++y) {
    for (int32_t x = 0; x < kCellSize; ++x) mask[y][x] = SheetGrey(Coverage(shape, x, y));
  }
}

void DrawMaskRows(Picture* sheet, int32_t column, const uint8_t mask[kCellSize][kCellSize]) {
  for (int32_t row = 1; row <= kFadeRows; ++row) {
    for (int32_t y = 0; y < kCellSize; ++y) {
      for (int32_t x = 0; x < kCellSize; ++x) {
        PixelAt(sheet, column * kCellSize + x, row * kCellSize + y) =
            Grey(ScaleMaskValue(mask[y][x], row));
      }
    }
  }
  FillCell(sheet, column, kFadeRows + 1, Grey(0));
}

}  // namespace

uint8_t ScaleMaskValue(uint8_t value, int32_t row) {
  if (row < 1 || row > 10) return 0;
  // value x (11 - row) / 10 with halves taken upwards, in integers.
  const int32_t scaled = (value * (11 - row) * 2 + 10) / 20;
  return SheetGrey(scaled);
}

Picture MakePicture(int32_t width, int32_t height, Rgba fill) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<size_t>(width) * height, fill);
  return picture;
}

Picture DrawSpriteSheet() {
  Picture sheet = MakePicture(kSheetWidth, kSheetHeight, kWhite);
  uint8_t mask[kCellSize][kCellSize];

  DrawArtColumn(&sheet, kRabbitFace, kRabbitFaceArt, kWhite, mask);
  DrawMaskRows(&sheet, kRabbitFace, mask);

  // The white rabbits take their whole shape from the mask.
  const SoftShape* rabbits[] = {&kLargeRabbitShape, &kMediumRabbitShape, &kSmallRabbitShape};
  for (int32_t i = 0; i < 3; ++i) {
    FillCell(&sheet, kLargeRabbit + i, 0, kWhite);
    ShapeMask(*rabbits[i], mask);
    DrawMaskRows(&sheet, kLargeRabbit + i, mask);
  }

  DrawArtColumn(&sheet, kCarrot, kCarrotArt, kWhite, mask);
  DrawMaskRows(&sheet, kCarrot, mask);

  DrawArtColumn(&sheet, kFlower, kFlowerArt, kFlowerCream, mask);
  ShapeMask(kFlowerShape, mask);
  DrawMaskRows(&sheet, kFlower, mask);

  // Row 11: the scratch cell, then white the animation never reads.
  FillCell(&sheet, 0, kSheetRows - 1, Grey(kScratchGrey));
  return sheet;
}

Picture DrawIconFace(int32_t size) {
  // Each size is one drawing, enlarged `scale` times with its top-left `margin` art pixels cut.
  struct IconLayout {
    int32_t size;
    const char* const* art;
    int32_t scale;
    int32_t margin;  // in output pixels; the sheet's face has an empty border worth cutting at 256
  };
  const IconLayout layouts[] = {
      {16, kSmallFaceArt, 1, 0},  {24, kRabbitFaceArt, 1, 0},   {32, kSmallFaceArt, 2, 0},
      {48, kRabbitFaceArt, 2, 0}, {256, kRabbitFaceArt, 12, 10},
  };
  const Rgba clear = {0, 0, 0, 0};
  for (const IconLayout& layout : layouts) {
    if (layout.size != size) continue;
    Picture face = MakePicture(size, size, clear);
    for (int32_t y = 0; y < size; ++y) {
      for (int32_t x = 0; x < size; ++x) {
        const char symbol =
            layout.art[(y + layout.margin) / layout.scale][(x + layout.margin) / layout.scale];
        if (symbol != '.') PixelAt(&face, x, y) = InkColour(symbol, clear);
      }
    }
    return face;
  }
  return Picture{0, 0, {}};
}
