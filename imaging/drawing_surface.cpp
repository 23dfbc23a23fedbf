// SPDX-License-Identifier: MIT
#include "imaging/drawing_surface.h"

// Makes and frees the pixel memory that drawing code writes to directly, together with the device
// context that has it selected. Both creators end in one shared routine, which takes the header
// and the stride from the same width and depth so that row addresses match the bitmap. Strides
// round up to 4 bytes: 5 pixels at 24 bits fill 15 bytes and take 16. The bitmap must be released
// before the device context, because releasing the context clears the whole record, bitmap handle
// included.
int32_t SurfaceRowStride(int32_t width, int32_t bitsPerPixel) {
  return ((width * (bitsPerPixel / 8)) + 3) & ~3;
}

BitmapInfoHeader SurfaceHeader(int32_t width, int32_t height, int32_t bitsPerPixel) {
  BitmapInfoHeader header{};
  header.size = sizeof(BitmapInfoHeader);
  header.width = width;
  header.height = -height;  // negative: rows top-down
  header.planes = 1;
  header.bitCount = static_cast<uint16_t>(bitsPerPixel);
  header.compression = 0;  // BI_RGB
  return header;
}

namespace {

int CreateSurface(DrawingSurface* surface, PlatformDc windowDc, int32_t width, int32_t height,
                  int32_t bitsPerPixel, const int32_t* windowAt) {
  *surface = DrawingSurface{};
  const BitmapInfoHeader header = SurfaceHeader(width, height, bitsPerPixel);
  void* pixels = nullptr;
  PlatformBitmap bitmap = nullptr;
  if (windowAt != nullptr)
    bitmap = PlatformCreateSectionOverWindow(windowDc, &header, windowAt[0], windowAt[1], &pixels);
  // Noted before the fallback fills the same variable, so that a plain section is not marked as
  // window pixels.
  const bool overWindow = bitmap != nullptr;
  if (bitmap == nullptr) bitmap = PlatformCreateSection(windowDc, &header, &pixels);
  // A bitmap without a pixel address is no use to code that writes through `pixels`, so it counts
  // as a failure.
  if (bitmap == nullptr || pixels == nullptr) {
    if (bitmap != nullptr) PlatformDeleteBitmap(bitmap);
    return -1;
  }
  PlatformDc dc = PlatformCreateMemoryDc(windowDc);
  if (dc == nullptr) {
    PlatformDeleteBitmap(bitmap);
    return -1;
  }
  surface->dc = dc;
  surface->bitmap = bitmap;
  // Kept so that ReleaseSurfaceBitmap can put it back: as in GDI, a bitmap has to leave its device
  // context before it is deleted.
  surface->previousBitmap = PlatformSelectBitmap(dc, bitmap);
  surface->pixels = static_cast<uint8_t*>(pixels);
  surface->width = width;
  surface->height = height;
  surface->bitsPerPixel = bitsPerPixel;
  surface->bytesPerPixel = bitsPerPixel / 8;
  surface->rowStride = SurfaceRowStride(width, bitsPerPixel);
  surface->overWindow = overWindow;
  return 0;
}

}  // namespace

int CreateDrawingSurface(DrawingSurface* surface, PlatformDc windowDc, int32_t width,
                         int32_t height, int32_t bitsPerPixel) {
  return CreateSurface(surface, windowDc, width, height, bitsPerPixel, nullptr);
}

int CreateSurfaceOverWindow(DrawingSurface* surface, PlatformDc windowDc, int32_t width,
                            int32_t height, int32_t bitsPerPixel, int32_t windowX,
                            int32_t windowY) {
  const int32_t windowAt[2] = {windowX, windowY};
  return CreateSurface(surface, windowDc, width, height, bitsPerPixel, windowAt);
}

void ReleaseSurfaceBitmap(DrawingSurface* surface) {
  if (surface->bitmap == nullptr) return;
  if (surface->dc != nullptr && surface->previousBitmap != nullptr) {
    PlatformSelectBitmap(surface->dc, surface->previousBitmap);
  }
  PlatformDeleteBitmap(surface->bitmap);
  surface->bitmap = nullptr;
  surface->previousBitmap = nullptr;
  surface->pixels = nullptr;
}

void ReleaseSurfaceDc(DrawingSurface* surface) {
  if (surface->dc == nullptr) return;
  PlatformDeleteDc(surface->dc);
  *surface = DrawingSurface{};
}
