// SPDX-License-Identifier: MIT
// sheet_preview: pictures of a sprite sheet for looking at the art.
//   sheet_preview SHEET.bmp OUTDIR
// writes OUTDIR/sheet.png (every pixel 8 x 8 on a faint grid) and OUTDIR/composites.png (every
// sprite drawn through its masks at fade levels 0, 3, 6 and 9, over mid-grey and over a
// desktop-like picture, by the saver's own BlendWithMask at 32 bits on the in-memory display).
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "animation/sprite_sheet.h"
#include "imaging/blend_with_mask.h"
#include "imaging/drawing_surface.h"
#include "platform/soft/soft_platform.h"
#include "tools/common/tool_files.h"
#include "tools/sheetgen/sheet_file.h"
#include "tools/sheetgen/sprite_art.h"

namespace {

constexpr int32_t kPixelZoom = 8;
constexpr int32_t kCompositeZoom = 4;
constexpr int32_t kTile = 32;  // a sprite cell with a margin of background round it
const int32_t kPreviewFades[] = {0, 3, 6, 9};
constexpr int32_t kPreviewFadeCount = 4;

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

// One panel's background: a row per fade level, a column per kind.
void DrawPanelBackground(bool desktop, int32_t left, Picture* out) {
  const int32_t width = kSheetColumns * kTile;
  const int32_t height = kPreviewFadeCount * kTile;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      PixelAt(out, left + x, y) = desktop ? DesktopPixel(x, y) : Rgba{128, 128, 128, 255};
    }
  }
}

// A picture into a 32-bit drawing surface (blue, green, red, 0) and back out of it.
void PictureToSurface(const Picture& picture, DrawingSurface* surface) {
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      const Rgba& p = PixelAt(picture, x, y);
      uint8_t* out = surface->pixels + y * surface->rowStride + x * 4;
      out[0] = p.b, out[1] = p.g, out[2] = p.r, out[3] = 0;
    }
  }
}

void SurfaceToPicture(const DrawingSurface& surface, Picture* picture) {
  for (int32_t y = 0; y < picture->height; ++y) {
    for (int32_t x = 0; x < picture->width; ++x) {
      const uint8_t* in = surface.pixels + y * surface.rowStride + x * 4;
      PixelAt(picture, x, y) = Rgba{in[2], in[1], in[0], 255};
    }
  }
}

// Every sprite drawn through its masks onto each panel of `out`, with the saver's own blend on
// its own surfaces (the sheet as the sprite surface, `out` as the work surface) of the in-memory
// display at 32 bits per pixel. 0 when drawn; -1 when a surface cannot be made.
int BlendSprites(const Picture& sheet, const int32_t* panelLefts, int32_t panelCount,
                 Picture* out) {
  SoftResetPlatform();
  SoftSetDisplay(out->width, out->height, 32);
  const PlatformWindow window = SoftCreateWindow(0, 0, out->width, out->height);
  const PlatformDc windowDc = PlatformWindowDc(window);
  DrawingSurface SpriteSurface{}, WorkSurface{};
  int result = -1;
  if (CreateDrawingSurface(&SpriteSurface, windowDc, sheet.width, sheet.height, 32) == 0 &&
      CreateDrawingSurface(&WorkSurface, windowDc, out->width, out->height, 32) == 0) {
    PictureToSurface(sheet, &SpriteSurface);
    PictureToSurface(*out, &WorkSurface);
    result = 0;
    for (int32_t panel = 0; panel < panelCount; ++panel) {
      for (int32_t f = 0; f < kPreviewFadeCount; ++f) {
        for (int32_t kind = 0; kind < kSheetColumns; ++kind) {
          if (BlendWithMask(&WorkSurface, panelLefts[panel] + kind * kTile + 4, f * kTile + 4,
                            kCellSize, kCellSize, &SpriteSurface, ColourCellX(kind), ColourCellY(),
                            &SpriteSurface, MaskCellX(kind), MaskCellY(kPreviewFades[f])) != 0)
            result = -1;
        }
      }
    }
    SurfaceToPicture(WorkSurface, out);
  }
  for (DrawingSurface* s : {&SpriteSurface, &WorkSurface}) ReleaseSurfaceBitmap(s);
  for (DrawingSurface* s : {&SpriteSurface, &WorkSurface}) ReleaseSurfaceDc(s);
  PlatformReleaseWindowDc(window, windowDc);
  SoftResetPlatform();
  return result;
}

int Composites(const Picture& sheet, Picture* big) {
  const int32_t panelWidth = kSheetColumns * kTile;
  const int32_t gap = 8;
  Picture small =
      MakePicture(panelWidth * 2 + gap, kPreviewFadeCount * kTile, Rgba{255, 255, 255, 255});
  DrawPanelBackground(false, 0, &small);
  DrawPanelBackground(true, panelWidth + gap, &small);
  const int32_t panelLefts[] = {0, panelWidth + gap};
  if (BlendSprites(sheet, panelLefts, 2, &small) != 0) return -1;
  *big = MakePicture(small.width * kCompositeZoom, small.height * kCompositeZoom, Rgba{});
  for (int32_t y = 0; y < big->height; ++y) {
    for (int32_t x = 0; x < big->width; ++x) {
      PixelAt(big, x, y) = PixelAt(small, x / kCompositeZoom, y / kCompositeZoom);
    }
  }
  return 0;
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
  Picture composites;
  if (WritePng(dir + "/sheet.png", EnlargeWithGrid(sheet)) != 0 ||
      Composites(sheet, &composites) != 0 || WritePng(dir + "/composites.png", composites) != 0) {
    std::fprintf(stderr, "sheet_preview: cannot write the pictures in %s\n", argv[2]);
    return 1;
  }
  return 0;
}
