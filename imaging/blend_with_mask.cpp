#include "imaging/blend_with_mask.h"

#include "imaging/drawing_surface.h"

namespace {

bool Inside(const DrawingSurface* s, int32_t x, int32_t y, int32_t width, int32_t height) {
  return x >= 0 && y >= 0 && static_cast<int64_t>(x) + width <= s->width &&
         static_cast<int64_t>(y) + height <= s->height;
}

uint8_t* PixelAt(const DrawingSurface* s, int32_t x, int32_t y) {
  return s->pixels + static_cast<int64_t>(y) * s->rowStride +
         static_cast<int64_t>(x) * s->bytesPerPixel;
}

// Each loop walks a row from right to left and steps every surface by its own row stride. The
// mask is tested first: a transparent pixel costs one comparison, an opaque one a copy.

// 5-5-5 words: both weighted products summed, then shifted once; bit 15 of a blend is clear.
void Blend555(uint8_t* d, int32_t dStride, const uint8_t* s, int32_t sStride, const uint8_t* m,
              int32_t mStride, int32_t width, int32_t height) {
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t i = width - 1; i >= 0; --i) {
      const uint32_t weight = m[2 * i] & 0x1F;
      if (weight == 0) continue;
      uint8_t* dp = d + 2 * i;
      const uint8_t* sp = s + 2 * i;
      if (weight == 31) {
        dp[0] = sp[0];
        dp[1] = sp[1];
        continue;
      }
      const uint32_t dw = dp[0] | static_cast<uint32_t>(dp[1]) << 8;
      const uint32_t sw = sp[0] | static_cast<uint32_t>(sp[1]) << 8;
      const uint32_t keep = 31 - weight;
      uint32_t out = 0;
      for (uint32_t shift = 0; shift <= 10; shift += 5) {
        const uint32_t dc = (dw >> shift) & 0x1F;
        const uint32_t sc = (sw >> shift) & 0x1F;
        out |= (((dc * keep + sc * weight) >> 5) + 1) << shift;
      }
      dp[0] = static_cast<uint8_t>(out);
      dp[1] = static_cast<uint8_t>(out >> 8);
    }
    d += dStride;
    s += sStride;
    m += mStride;
  }
}

// One 8-bit channel: each product shifted on its own, then summed; never 0, at most 254.
inline uint8_t BlendByte(uint32_t dc, uint32_t sc, uint32_t weight) {
  return static_cast<uint8_t>(((sc * weight) >> 8) + ((dc * (255 - weight)) >> 8) + 1);
}

// Three bytes a pixel, blue first.
void Blend888(uint8_t* d, int32_t dStride, const uint8_t* s, int32_t sStride, const uint8_t* m,
              int32_t mStride, int32_t width, int32_t height) {
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t i = width - 1; i >= 0; --i) {
      const uint32_t weight = m[3 * i];
      if (weight == 0) continue;
      uint8_t* dp = d + 3 * i;
      const uint8_t* sp = s + 3 * i;
      if (weight == 255) {
        dp[0] = sp[0];
        dp[1] = sp[1];
        dp[2] = sp[2];
        continue;
      }
      dp[0] = BlendByte(dp[0], sp[0], weight);
      dp[1] = BlendByte(dp[1], sp[1], weight);
      dp[2] = BlendByte(dp[2], sp[2], weight);
    }
    d += dStride;
    s += sStride;
    m += mStride;
  }
}

// Four bytes a pixel: an opaque copy takes the fourth byte too, a blend keeps the destination's.
void Blend8888(uint8_t* d, int32_t dStride, const uint8_t* s, int32_t sStride, const uint8_t* m,
               int32_t mStride, int32_t width, int32_t height) {
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t i = width - 1; i >= 0; --i) {
      const uint32_t weight = m[4 * i];
      if (weight == 0) continue;
      uint8_t* dp = d + 4 * i;
      const uint8_t* sp = s + 4 * i;
      if (weight == 255) {
        dp[0] = sp[0];
        dp[1] = sp[1];
        dp[2] = sp[2];
        dp[3] = sp[3];
        continue;
      }
      dp[0] = BlendByte(dp[0], sp[0], weight);
      dp[1] = BlendByte(dp[1], sp[1], weight);
      dp[2] = BlendByte(dp[2], sp[2], weight);
    }
    d += dStride;
    s += sStride;
    m += mStride;
  }
}

}  // namespace

int32_t BlendWithMask(PlatformDc destination, int32_t dx, int32_t dy, int32_t width, int32_t height,
                      PlatformDc source, int32_t sx, int32_t sy, PlatformDc mask, int32_t mx,
                      int32_t my) {
  const DrawingSurface* d = FindSurface(destination);
  const DrawingSurface* s = FindSurface(source);
  const DrawingSurface* m = FindSurface(mask);
  if (d == nullptr || s == nullptr || m == nullptr) return -1;
  // The loops step every surface by the destination's pixel size.
  if (s->bitsPerPixel != d->bitsPerPixel || m->bitsPerPixel != d->bitsPerPixel) return -1;
  if (width < 1 || height < 1) return 0;
  // The frame loop never passes a rectangle outside its surface; checking once per call keeps
  // any other caller from drawing outside the pixels.
  if (!Inside(d, dx, dy, width, height) || !Inside(s, sx, sy, width, height) ||
      !Inside(m, mx, my, width, height))
    return -1;
  uint8_t* dp = PixelAt(d, dx, dy);
  const uint8_t* sp = PixelAt(s, sx, sy);
  const uint8_t* mp = PixelAt(m, mx, my);
  switch (d->bitsPerPixel) {
    case 16:
      Blend555(dp, d->rowStride, sp, s->rowStride, mp, m->rowStride, width, height);
      break;
    case 24:
      Blend888(dp, d->rowStride, sp, s->rowStride, mp, m->rowStride, width, height);
      break;
    case 32:
      Blend8888(dp, d->rowStride, sp, s->rowStride, mp, m->rowStride, width, height);
      break;
    default:
      break;
  }
  return 0;
}
