// SPDX-License-Identifier: MIT
// sheetgen: draws the sprite sheet and the program icon and writes them as files.
//   sheetgen SHEET.bmp ICON.ico   write both
//   sheetgen --stats              print each column's silhouette, for tuning the art
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/common/tool_files.h"
#include "tools/sheetgen/sheet_file.h"
#include "tools/sheetgen/sprite_art.h"

namespace {

// Draws the sheet in memory, then either measures its row 1 masks for `--stats` or encodes the
// sheet and the icon faces and writes both. Both encodings finish before the first write, so a
// failed encoding leaves the output paths untouched. The exit code is 0 on success, 2 for wrong
// arguments and 1 for a failed step.
void PrintStats(const Picture& sheet) {
  // Indexed by column, so the order must follow SpriteKind.
  const char* const names[kSheetColumns] = {"RabbitFace",  "LargeRabbit", "MediumRabbit",
                                            "SmallRabbit", "Carrot",      "Flower"};
  for (int32_t column = 0; column < kSheetColumns; ++column) {
    // The bounds start inverted, so the first inked pixel sets all four; an empty mask would print
    // x 24--1.
    int32_t minX = kCellSize, maxX = -1, minY = kCellSize, maxY = -1, full = 0, edge = 0;
    for (int32_t y = 0; y < kCellSize; ++y) {
      for (int32_t x = 0; x < kCellSize; ++x) {
        // Row 1 holds the unfaded mask; it is grey, so blue alone gives the value.
        const uint8_t m = PixelAt(sheet, column * kCellSize + x, kCellSize + y).b;
        if (m == 0) continue;
        if (m == 255)
          ++full;
        else
          ++edge;
        if (x < minX) minX = x;
        if (x > maxX) maxX = x;
        if (y < minY) minY = y;
        if (y > maxY) maxY = y;
      }
    }
    std::printf("%-12s x %d-%d y %d-%d  %d full + %d edge = %d\n", names[column], minX, maxX, minY,
                maxY, full, edge, full + edge);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Picture sheet = DrawSpriteSheet();
  if (argc == 2 && std::strcmp(argv[1], "--stats") == 0) {
    PrintStats(sheet);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: sheetgen SHEET.bmp ICON.ico | sheetgen --stats\n");
    return 2;
  }
  std::vector<uint8_t> bitmap;
  if (EncodeSheetBitmap(sheet, &bitmap) != 0) {
    std::fprintf(stderr, "sheetgen: a sheet colour is missing from the palette\n");
    return 1;
  }
  Picture faces[kIconSizeCount];
  // A size in kIconSizes without a layout in DrawIconFace would yield an empty picture here.
  for (int32_t i = 0; i < kIconSizeCount; ++i) faces[i] = DrawIconFace(kIconSizes[i]);
  std::vector<uint8_t> icon;
  if (EncodeIcon(faces, kIconSizeCount, &icon) != 0) {
    std::fprintf(stderr, "sheetgen: cannot encode the icon\n");
    return 1;
  }
  // If the sheet fails, the icon is not tried; if the icon fails, the new sheet stays.
  if (WriteFile(argv[1], bitmap) != 0 || WriteFile(argv[2], icon) != 0) {
    std::fprintf(stderr, "sheetgen: cannot write the output files\n");
    return 1;
  }
  return 0;
}
