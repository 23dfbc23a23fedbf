// sheet_preview: pictures of a sprite sheet for looking at the art.
//   sheet_preview SHEET.bmp OUTDIR
// writes OUTDIR/sheet.png (every pixel 8 x 8 on a faint grid) and OUTDIR/composites.png (every
// sprite drawn through its masks at fade levels 0, 3, 6 and 9, over mid-grey and over a
// desktop-like picture, with the saver's own 32-bit blend).
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/sheetgen/sheet_file.h"
#include "tools/sheetgen/sprite_art.h"

namespace {

constexpr int32_t kPixelZoom = 8;
constexpr int32_t kCompositeZoom = 4;
constexpr int32_t kTile = 32;  // a sprite cell with a margin of background round it
const int32_t kPreviewFades[] = {0, 3, 6, 9};
constexpr int32_t kPreviewFadeCount = 4;

int ReadFile(const char* path, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return -1;
  uint8_t chunk[4096];
  size_t got;
  bytes->clear();
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + got);
  std::fclose(f);
  return 0;
}

int WritePng(const std::string& path, const Picture& picture) {
  std::vector<uint8_t> rgb;
  rgb.reserve(picture.pixels.size() * 3);
  for (const Rgba& p : picture.pixels) {
    rgb.push_back(p.r);
    rgb.push_back(p.g);
    rgb.push_back(p.b);
  }
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
  png_image_free(&image);
  return ok ? 0 : -1;
}

uint8_t Mix(uint8_t a, uint8_t b, int32_t weightOfB) {
  return static_cast<uint8_t>((a * (256 - weightOfB) + b * weightOfB) >> 8);
}

Picture EnlargeWithGrid(const Picture& sheet) {
  Picture big = MakePicture(sheet.width * kPixelZoom, sheet.height * kPixelZoom, Rgba{});
  for (int32_t y = 0; y < big.height; ++y) {
    for (int32_t x = 0; x < big.width; ++x) {
      Rgba p = PixelAt(sheet, x / kPixelZoom, y / kPixelZoom);
      const bool cellLine = x % (kCellSize * kPixelZoom) == 0 || y % (kCellSize * kPixelZoom) == 0;
      const bool pixelLine = x % kPixelZoom == 0 || y % kPixelZoom == 0;
      // Lines lean towards blue so they read on both white and black pixels.
      const Rgba line = {96, 128, 200, 255};
      const int32_t weight = cellLine ? 160 : pixelLine ? 40 : 0;
      p = Rgba{Mix(p.r, line.r, weight), Mix(p.g, line.g, weight), Mix(p.b, line.b, weight), 255};
      PixelAt(&big, x, y) = p;
    }
  }
  return big;
}

// The saver's blend at 32 bits per pixel, one channel.
uint8_t BlendChannel(uint8_t s, uint8_t d, uint8_t m) {
  return static_cast<uint8_t>(((s * m) >> 8) + ((d * (255 - m)) >> 8) + 1);
}

// Something like a desktop: a sky-coloured wallpaper, a pale window with a title bar, icons.
Rgba DesktopPixel(int32_t x, int32_t y) {
  if (x >= 70 && x < 150 && y >= 20 && y < 100) {
    if (y < 30) return Rgba{40, 84, 170, 255};
    if ((y - 36) % 8 < 2 && x >= 78 && x < 130) return Rgba{60, 60, 60, 255};
    return Rgba{236, 236, 232, 255};
  }
  if (x % 40 >= 6 && x % 40 < 18 && y % 44 >= 6 && y % 44 < 18) {
    return (x / 40 + y / 44) % 2 == 0 ? Rgba{224, 176, 40, 255} : Rgba{200, 60, 50, 255};
  }
  const int32_t t = (x + y) * 255 / (6 * kTile + kPreviewFadeCount * kTile);
  return Rgba{static_cast<uint8_t>(30 + t / 4), static_cast<uint8_t>(110 + t / 3),
              static_cast<uint8_t>(150 + t / 3), 255};
}

// One panel: a row per fade level, a column per kind.
void DrawCompositePanel(const Picture& sheet, bool desktop, int32_t left, Picture* out) {
  const int32_t width = kSheetColumns * kTile;
  const int32_t height = kPreviewFadeCount * kTile;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      PixelAt(out, left + x, y) = desktop ? DesktopPixel(x, y) : Rgba{128, 128, 128, 255};
    }
  }
  for (int32_t f = 0; f < kPreviewFadeCount; ++f) {
    const int32_t maskRow = kPreviewFades[f] + 1;
    for (int32_t kind = 0; kind < kSheetColumns; ++kind) {
      for (int32_t y = 0; y < kCellSize; ++y) {
        for (int32_t x = 0; x < kCellSize; ++x) {
          const Rgba& s = PixelAt(sheet, kind * kCellSize + x, y);
          const uint8_t m = PixelAt(sheet, kind * kCellSize + x, maskRow * kCellSize + y).b;
          Rgba& d = PixelAt(out, left + kind * kTile + 4 + x, f * kTile + 4 + y);
          if (m == 255)
            d = s;
          else if (m != 0)
            d = Rgba{BlendChannel(s.r, d.r, m), BlendChannel(s.g, d.g, m),
                     BlendChannel(s.b, d.b, m), 255};
        }
      }
    }
  }
}

Picture Composites(const Picture& sheet) {
  const int32_t panelWidth = kSheetColumns * kTile;
  const int32_t gap = 8;
  Picture small =
      MakePicture(panelWidth * 2 + gap, kPreviewFadeCount * kTile, Rgba{255, 255, 255, 255});
  DrawCompositePanel(sheet, false, 0, &small);
  DrawCompositePanel(sheet, true, panelWidth + gap, &small);
  Picture big = MakePicture(small.width * kCompositeZoom, small.height * kCompositeZoom, Rgba{});
  for (int32_t y = 0; y < big.height; ++y) {
    for (int32_t x = 0; x < big.width; ++x) {
      PixelAt(&big, x, y) = PixelAt(small, x / kCompositeZoom, y / kCompositeZoom);
    }
  }
  return big;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sheet_preview SHEET.bmp OUTDIR\n");
    return 2;
  }
  std::vector<uint8_t> file;
  Picture sheet;
  if (ReadFile(argv[1], &file) != 0 || DecodeSheetBitmap(file, &sheet) != 0 ||
      sheet.width != kSheetWidth || sheet.height != kSheetHeight) {
    std::fprintf(stderr, "sheet_preview: %s is not a sprite sheet\n", argv[1]);
    return 1;
  }
  const std::string dir = argv[2];
  if (WritePng(dir + "/sheet.png", EnlargeWithGrid(sheet)) != 0 ||
      WritePng(dir + "/composites.png", Composites(sheet)) != 0) {
    std::fprintf(stderr, "sheet_preview: cannot write the pictures in %s\n", argv[2]);
    return 1;
  }
  return 0;
}
