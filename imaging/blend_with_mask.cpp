// SPDX-License-Identifier: MIT
#include "imaging/blend_with_mask.h"

#include <atomic>

#include "imaging/drawing_surface.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

namespace {

bool Inside(const DrawingSurface* s, int32_t x, int32_t y, int32_t width, int32_t height) {
  return x >= 0 && y >= 0 && static_cast<int64_t>(x) + width <= s->width &&
         static_cast<int64_t>(y) + height <= s->height;
}

uint8_t* PixelAt(const DrawingSurface* s, int32_t x, int32_t y) {
  return s->pixels + static_cast<int64_t>(y) * s->rowStride +
         static_cast<int64_t>(x) * s->bytesPerPixel;
}

// Every loop blends the left `width` pixels of `height` rows, steps every surface by its own row
// stride and returns how many pixels of each row it took. The pixel loops take them all, walking
// each row from right to left, so they are also right where the destination overlaps what it reads.
// In them the mask is tested first: a transparent pixel costs one comparison, an opaque one a copy.

// 5-5-5 words: both weighted products summed, then shifted once; bit 15 of a blend is clear.
int32_t Blend555Pixels(uint8_t* d, int32_t dStride, const uint8_t* s, int32_t sStride,
                       const uint8_t* m, int32_t mStride, int32_t width, int32_t height) {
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
  return width;
}

// One 8-bit channel: each product shifted on its own, then summed; never 0, at most 254.
inline uint8_t BlendByte(uint32_t dc, uint32_t sc, uint32_t weight) {
  return static_cast<uint8_t>(((sc * weight) >> 8) + ((dc * (255 - weight)) >> 8) + 1);
}

// Three or four bytes a pixel, blue first. An opaque copy takes every byte, the fourth too; a
// blend mixes the three colour bytes and keeps the destination's fourth.
template <int kBytes>
int32_t BlendBytePixels(uint8_t* d, int32_t dStride, const uint8_t* s, int32_t sStride,
                        const uint8_t* m, int32_t mStride, int32_t width, int32_t height) {
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t i = width - 1; i >= 0; --i) {
      const uint32_t weight = m[kBytes * i];
      if (weight == 0) continue;
      uint8_t* dp = d + kBytes * i;
      const uint8_t* sp = s + kBytes * i;
      if (weight == 255) {
        for (int k = 0; k < kBytes; ++k) dp[k] = sp[k];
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
  return width;
}

#if defined(__SSE2__)
// The same arithmetic on four (32 bits) or eight (16 bits) pixels at once, left to right, for
// rectangles that do not overlap; what is left of a row goes through the pixel loops above. Every
// x86-64 processor has SSE2. Three-byte pixels also need a byte shuffle (SSSE3) to spread each
// pixel's weight over its bytes.

// Chooses, byte by byte, `fromS` where `takeS` is set, `fromD` where `takeD` is set, else `mixed`.
inline __m128i SelectBytesSse2(__m128i mixed, __m128i fromS, __m128i takeS, __m128i fromD,
                               __m128i takeD) {
  const __m128i keep = _mm_or_si128(takeS, takeD);
  return _mm_or_si128(_mm_andnot_si128(keep, mixed),
                      _mm_or_si128(_mm_and_si128(takeS, fromS), _mm_and_si128(takeD, fromD)));
}

// ((s x w) >> 8) + ((d x (255 - w)) >> 8) + 1 on eight 16-bit lanes.
inline __m128i MixBytesSse2(__m128i d16, __m128i s16, __m128i w16) {
  const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), w16);
  return _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(s16, w16), 8),
                                     _mm_srli_epi16(_mm_mullo_epi16(d16, inverse), 8)),
                       _mm_set1_epi16(1));
}

int32_t Blend8888Sse2(uint8_t* d, int32_t dStride, const uint8_t* s, int32_t sStride,
                      const uint8_t* m, int32_t mStride, int32_t width, int32_t height) {
  const int32_t grouped = width & ~3;
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i fourthByte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t i = 0; i < grouped; i += 4) {
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
      __m128i wv = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 4 * i)),
                                 _mm_set1_epi32(0xFF));
      wv = _mm_or_si128(wv, _mm_slli_epi32(wv, 8));
      wv = _mm_or_si128(wv, _mm_slli_epi32(wv, 16));  // the weight in every byte of its pixel
      // Sprites are mostly runs of transparent or opaque pixels: whole groups go fast.
      const int transparentBytes = _mm_movemask_epi8(_mm_cmpeq_epi8(wv, zero));
      if (transparentBytes == 0xFFFF) continue;
      const __m128i opaque = _mm_cmpeq_epi8(wv, full);
      if (transparentBytes == 0 && _mm_movemask_epi8(opaque) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), sv);
        continue;
      }
      const __m128i low = MixBytesSse2(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero),
                                       _mm_unpacklo_epi8(wv, zero));
      const __m128i high = MixBytesSse2(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero),
                                        _mm_unpackhi_epi8(wv, zero));
      // Transparent pixels, and the fourth byte of every pixel but an opaque one, keep d.
      const __m128i keepD =
          _mm_or_si128(_mm_cmpeq_epi8(wv, zero), _mm_andnot_si128(opaque, fourthByte));
      const __m128i out = SelectBytesSse2(_mm_packus_epi16(low, high), sv, opaque, dv, keepD);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), out);
    }
    d += dStride;
    s += sStride;
    m += mStride;
  }
  return grouped;
}

int32_t Blend555Sse2(uint8_t* d, int32_t dStride, const uint8_t* s, int32_t sStride,
                     const uint8_t* m, int32_t mStride, int32_t width, int32_t height) {
  const int32_t grouped = width & ~7;
  const __m128i field = _mm_set1_epi16(0x1F);
  const __m128i one = _mm_set1_epi16(1);
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t i = 0; i < grouped; i += 8) {
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 2 * i));
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
      const __m128i wv =
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 2 * i)), field);
      const __m128i inverse = _mm_sub_epi16(field, wv);
      __m128i out = _mm_setzero_si128();
      for (int shift = 0; shift <= 10; shift += 5) {
        const __m128i dc = _mm_and_si128(_mm_srli_epi16(dv, shift), field);
        const __m128i sc = _mm_and_si128(_mm_srli_epi16(sv, shift), field);
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(dc, inverse), _mm_mullo_epi16(sc, wv));
        out = _mm_or_si128(out, _mm_slli_epi16(_mm_add_epi16(_mm_srli_epi16(sum, 5), one), shift));
      }
      const __m128i opaque = _mm_cmpeq_epi16(wv, field);
      const __m128i transparent = _mm_cmpeq_epi16(wv, _mm_setzero_si128());
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i),
                       SelectBytesSse2(out, sv, opaque, dv, transparent));
    }
    d += dStride;
    s += sStride;
    m += mStride;
  }
  return grouped;
}

// Eight three-byte pixels (24 bytes: a full register and the low half of another) at a time. The
// shuffles copy each pixel's blue mask byte over its three bytes; the second register's pixels
// start in the first, so it is shuffled from the last byte of the first on.
__attribute__((target("ssse3"))) int32_t Blend888Ssse3(uint8_t* d, int32_t dStride,
                                                       const uint8_t* s, int32_t sStride,
                                                       const uint8_t* m, int32_t mStride,
                                                       int32_t width, int32_t height) {
  const int32_t grouped = width & ~7;
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i spreadFirst = _mm_setr_epi8(0, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15);
  const __m128i spreadSecond =
      _mm_setr_epi8(0, 0, 3, 3, 3, 6, 6, 6, -128, -128, -128, -128, -128, -128, -128, -128);
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t i = 0; i < grouped; i += 8) {
      const int32_t at = 3 * i;
      const __m128i mA = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + at));
      const __m128i mB = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + at + 16));
      const __m128i wA = _mm_shuffle_epi8(mA, spreadFirst);
      const __m128i wB = _mm_shuffle_epi8(_mm_alignr_epi8(mB, mA, 15), spreadSecond);
      const __m128i transparentA = _mm_cmpeq_epi8(wA, zero);
      const __m128i transparentB = _mm_cmpeq_epi8(wB, zero);
      const int transparentBytes =
          _mm_movemask_epi8(transparentA) | (_mm_movemask_epi8(transparentB) & 0xFF) << 16;
      if (transparentBytes == 0xFFFFFF) continue;
      const __m128i sA = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
      const __m128i sB = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + at + 16));
      const __m128i opaqueA = _mm_cmpeq_epi8(wA, full);
      const __m128i opaqueB = _mm_cmpeq_epi8(wB, full);
      if (transparentBytes == 0 &&
          (_mm_movemask_epi8(opaqueA) | (_mm_movemask_epi8(opaqueB) & 0xFF) << 16) == 0xFFFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at), sA);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + at + 16), sB);
        continue;
      }
      const __m128i dA = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at));
      const __m128i dB = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + at + 16));
      const __m128i low = MixBytesSse2(_mm_unpacklo_epi8(dA, zero), _mm_unpacklo_epi8(sA, zero),
                                       _mm_unpacklo_epi8(wA, zero));
      const __m128i high = MixBytesSse2(_mm_unpackhi_epi8(dA, zero), _mm_unpackhi_epi8(sA, zero),
                                        _mm_unpackhi_epi8(wA, zero));
      const __m128i last = MixBytesSse2(_mm_unpacklo_epi8(dB, zero), _mm_unpacklo_epi8(sB, zero),
                                        _mm_unpacklo_epi8(wB, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at),
                       SelectBytesSse2(_mm_packus_epi16(low, high), sA, opaqueA, dA, transparentA));
      _mm_storel_epi64(
          reinterpret_cast<__m128i*>(d + at + 16),
          SelectBytesSse2(_mm_packus_epi16(last, last), sB, opaqueB, dB, transparentB));
    }
    d += dStride;
    s += sStride;
    m += mStride;
  }
  return grouped;
}

// The four- and two-byte loops again on 256-bit registers (eight or sixteen pixels), for
// processors with AVX2; the 128-bit loops then take what is left of a row.
#define HOPFALL_AVX2 __attribute__((target("avx2")))

HOPFALL_AVX2 inline __m256i SelectBytesAvx2(__m256i mixed, __m256i fromS, __m256i takeS,
                                            __m256i fromD, __m256i takeD) {
  const __m256i keep = _mm256_or_si256(takeS, takeD);
  return _mm256_or_si256(
      _mm256_andnot_si256(keep, mixed),
      _mm256_or_si256(_mm256_and_si256(takeS, fromS), _mm256_and_si256(takeD, fromD)));
}

// MixBytesSse2 with d and s in the high byte of each lane: the high 16 bits of (byte x 256) x
// weight are (byte x weight) >> 8, so the multiplications do the shifts.
HOPFALL_AVX2 inline __m256i MixBytesAvx2(__m256i dHigh, __m256i sHigh, __m256i w16) {
  const __m256i inverse = _mm256_sub_epi16(_mm256_set1_epi16(255), w16);
  return _mm256_add_epi16(
      _mm256_add_epi16(_mm256_mulhi_epu16(sHigh, w16), _mm256_mulhi_epu16(dHigh, inverse)),
      _mm256_set1_epi16(1));
}

// 32 bytes mixed, each by its own weight in `wv`, then chosen as SelectBytesAvx2 chooses.
HOPFALL_AVX2 inline __m256i BlendBytesAvx2(__m256i dv, __m256i sv, __m256i wv, __m256i takeS,
                                           __m256i takeD) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = MixBytesAvx2(_mm256_unpacklo_epi8(zero, dv), _mm256_unpacklo_epi8(zero, sv),
                                   _mm256_unpacklo_epi8(wv, zero));
  const __m256i high = MixBytesAvx2(_mm256_unpackhi_epi8(zero, dv), _mm256_unpackhi_epi8(zero, sv),
                                    _mm256_unpackhi_epi8(wv, zero));
  return SelectBytesAvx2(_mm256_packus_epi16(low, high), sv, takeS, dv, takeD);
}

HOPFALL_AVX2 int32_t Blend8888Avx2(uint8_t* d, int32_t dStride, const uint8_t* s, int32_t sStride,
                                   const uint8_t* m, int32_t mStride, int32_t width,
                                   int32_t height) {
  const int32_t grouped = width & ~7;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i full = _mm256_set1_epi8(static_cast<char>(0xFF));
  const __m256i fourthByte = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  // Each pixel's blue mask byte copied over its four bytes (the shuffle works per 128-bit half).
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0,
                                          0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t i = 0; i < grouped; i += 8) {
      const __m256i wv = _mm256_shuffle_epi8(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 4 * i)), spread);
      const __m256i transparent = _mm256_cmpeq_epi8(wv, zero);
      const int transparentBytes = _mm256_movemask_epi8(transparent);
      if (transparentBytes == -1) continue;
      const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
      const __m256i opaque = _mm256_cmpeq_epi8(wv, full);
      if (transparentBytes == 0 && _mm256_movemask_epi8(opaque) == -1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), sv);
        continue;
      }
      const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * i));
      const __m256i keepD = _mm256_or_si256(transparent, _mm256_andnot_si256(opaque, fourthByte));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i),
                          BlendBytesAvx2(dv, sv, wv, opaque, keepD));
    }
    d += dStride;
    s += sStride;
    m += mStride;
  }
  return grouped;
}

// A register from 16 bytes at `low` and the 128 bits `high`.
HOPFALL_AVX2 inline __m256i LoadHalves(const uint8_t* low, const __m128i high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))), high, 1);
}

// Three-byte pixels sixteen (48 bytes: a 256-bit register and a 128-bit one) and then eight (24
// bytes: the low 16 and 8 bytes of the register's halves) at a time, all in one pass over the
// rows: a 24-pixel cell takes one step of each. Each half of a register is shuffled from a mask
// load that starts at the blue byte of the pixel its first byte belongs to: the upper half from
// pixel 5 (byte 15), the 128-bit register from pixel 10 (byte 30).
HOPFALL_AVX2 int32_t Blend888Avx2(uint8_t* d, int32_t dStride, const uint8_t* s, int32_t sStride,
                                  const uint8_t* m, int32_t mStride, int32_t width,
                                  int32_t height) {
  const int32_t grouped = width & ~7;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i full = _mm256_set1_epi8(static_cast<char>(0xFF));
  const __m256i spreadFirst =
      _mm256_setr_epi8(0, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15,    // from m + 0
                       0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15);  // from m + 15
  const __m128i spreadLast = _mm_setr_epi8(0, 3, 3, 3, 6, 6, 6, 9, 9, 9, 12, 12, 12, 15, 15, 15);
  for (int32_t row = 0; row < height; ++row) {
    int32_t at = 0;
    for (; at + 48 <= 3 * grouped; at += 48) {
      const __m256i wA = _mm256_shuffle_epi8(
          LoadHalves(m + at, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + at + 15))),
          spreadFirst);
      const __m128i wB = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + at + 30)), spreadLast);
      const __m256i transparentA = _mm256_cmpeq_epi8(wA, zero);
      const __m128i transparentB = _mm_cmpeq_epi8(wB, _mm256_castsi256_si128(zero));
      const int transparentBytesA = _mm256_movemask_epi8(transparentA);
      const int transparentBytesB = _mm_movemask_epi8(transparentB);
      if (transparentBytesA == -1 && transparentBytesB == 0xFFFF) continue;
      const __m256i sA = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + at));
      const __m128i sB = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + 32));
      const __m256i opaqueA = _mm256_cmpeq_epi8(wA, full);
      const __m128i opaqueB = _mm_cmpeq_epi8(wB, _mm256_castsi256_si128(full));
      if ((transparentBytesA | transparentBytesB) == 0 && _mm256_movemask_epi8(opaqueA) == -1 &&
          _mm_movemask_epi8(opaqueB) == 0xFFFF) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + at), sA);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at + 32), sB);
        continue;
      }
      const __m256i dA = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + at));
      const __m128i dB = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at + 32));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + at),
                          BlendBytesAvx2(dA, sA, wA, opaqueA, transparentA));
      const __m256i last =
          MixBytesAvx2(_mm256_slli_epi16(_mm256_cvtepu8_epi16(dB), 8),
                       _mm256_slli_epi16(_mm256_cvtepu8_epi16(sB), 8), _mm256_cvtepu8_epi16(wB));
      const __m128i lastBytes =
          _mm_packus_epi16(_mm256_castsi256_si128(last), _mm256_extracti128_si256(last, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at + 32),
                       SelectBytesSse2(lastBytes, sB, opaqueB, dB, transparentB));
    }
    if (at < 3 * grouped) {
      // Eight pixels: the upper half's loads take only its low 8 bytes, so nothing past the
      // rectangle is read; the upper 8 bytes are left out of the tests and the stores.
      const __m256i wv = _mm256_shuffle_epi8(
          LoadHalves(m + at, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + at + 15))),
          spreadFirst);
      const __m256i transparent = _mm256_cmpeq_epi8(wv, zero);
      const int transparentBytes = _mm256_movemask_epi8(transparent) & 0xFFFFFF;
      if (transparentBytes != 0xFFFFFF) {
        const __m256i sv =
            LoadHalves(s + at, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + at + 16)));
        const __m256i opaque = _mm256_cmpeq_epi8(wv, full);
        __m256i out = sv;
        if (transparentBytes != 0 || (_mm256_movemask_epi8(opaque) & 0xFFFFFF) != 0xFFFFFF) {
          const __m256i dv =
              LoadHalves(d + at, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + at + 16)));
          out = BlendBytesAvx2(dv, sv, wv, opaque, transparent);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at), _mm256_castsi256_si128(out));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + at + 16), _mm256_extracti128_si256(out, 1));
      }
    }
    d += dStride;
    s += sStride;
    m += mStride;
  }
  return grouped;
}

HOPFALL_AVX2 int32_t Blend555Avx2(uint8_t* d, int32_t dStride, const uint8_t* s, int32_t sStride,
                                  const uint8_t* m, int32_t mStride, int32_t width,
                                  int32_t height) {
  const int32_t grouped = width & ~15;
  const __m256i field = _mm256_set1_epi16(0x1F);
  const __m256i one = _mm256_set1_epi16(1);
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t i = 0; i < grouped; i += 16) {
      const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 2 * i));
      const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i));
      const __m256i wv =
          _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 2 * i)), field);
      const __m256i inverse = _mm256_sub_epi16(field, wv);
      __m256i out = _mm256_setzero_si256();
      for (int shift = 0; shift <= 10; shift += 5) {
        const __m256i dc = _mm256_and_si256(_mm256_srli_epi16(dv, shift), field);
        const __m256i sc = _mm256_and_si256(_mm256_srli_epi16(sv, shift), field);
        const __m256i sum =
            _mm256_add_epi16(_mm256_mullo_epi16(dc, inverse), _mm256_mullo_epi16(sc, wv));
        out = _mm256_or_si256(
            out, _mm256_slli_epi16(_mm256_add_epi16(_mm256_srli_epi16(sum, 5), one), shift));
      }
      const __m256i opaque = _mm256_cmpeq_epi16(wv, field);
      const __m256i transparent = _mm256_cmpeq_epi16(wv, _mm256_setzero_si256());
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 2 * i),
                          SelectBytesAvx2(out, sv, opaque, dv, transparent));
    }
    d += dStride;
    s += sStride;
    m += mStride;
  }
  return grouped;
}

#endif

// What a loop needs of the processor beyond what the build assumes.
enum class Needs { kNothing, kSse2, kSsse3, kAvx2 };

std::atomic<int32_t> featureLimit{kBlendAvx2};

// The processor's features, read on the first call, within the limit.
bool ProcessorHas(Needs needs) {
  if (static_cast<int32_t>(needs) > featureLimit.load(std::memory_order_relaxed)) return false;
#if defined(__SSE2__)
  struct Features {
    bool ssse3;
    bool avx2;
  };
  static const Features features = [] {
    __builtin_cpu_init();
    return Features{__builtin_cpu_supports("ssse3") != 0, __builtin_cpu_supports("avx2") != 0};
  }();
  switch (needs) {
    case Needs::kNothing:
    case Needs::kSse2:
      return true;
    case Needs::kSsse3:
      return features.ssse3;
    case Needs::kAvx2:
      return features.avx2;
  }
  return false;
#else
  return needs == Needs::kNothing;
#endif
}

// Whether two rectangles of the same surface share a pixel.
bool Overlap(const DrawingSurface* a, int32_t ax, int32_t ay, const DrawingSurface* b, int32_t bx,
             int32_t by, int32_t width, int32_t height) {
  if (a != b) return false;
  return ax < bx + width && bx < ax + width && ay < by + height && by < ay + height;
}

using BlendLoop = int32_t (*)(uint8_t* d, int32_t dStride, const uint8_t* s, int32_t sStride,
                              const uint8_t* m, int32_t mStride, int32_t width, int32_t height);

struct BlendLoopChoice {
  int32_t bitsPerPixel;
  Needs needs;
  BlendLoop loop;
};

// Pixel format x processor feature -> loop. Of a format's loops that the processor has, each takes
// the left part of every row that it can, widest first, and the next goes on from there. The
// loops that need a feature run only on rectangles that do not overlap; the pixel loop, last of
// each format, takes whatever is left.
const BlendLoopChoice kBlendLoops[] = {
#if defined(__SSE2__)
    {16, Needs::kAvx2, Blend555Avx2},    // sixteen pixels a step
    {16, Needs::kSse2, Blend555Sse2},    // eight
    {24, Needs::kAvx2, Blend888Avx2},    // sixteen, then eight
    {24, Needs::kSsse3, Blend888Ssse3},  // eight
    {32, Needs::kAvx2, Blend8888Avx2},   // eight
    {32, Needs::kSse2, Blend8888Sse2},   // four
#endif
    {16, Needs::kNothing, Blend555Pixels},      // one, right to left
    {24, Needs::kNothing, BlendBytePixels<3>},  // one, right to left
    {32, Needs::kNothing, BlendBytePixels<4>},  // one, right to left
};

}  // namespace

int32_t BlendWithMask(DrawingSurface* destination, int32_t dx, int32_t dy, int32_t width,
                      int32_t height, const DrawingSurface* source, int32_t sx, int32_t sy,
                      const DrawingSurface* mask, int32_t mx, int32_t my) {
  const DrawingSurface* d = destination;
  const DrawingSurface* s = source;
  const DrawingSurface* m = mask;
  if (d == nullptr || s == nullptr || m == nullptr) return -1;
  if (d->pixels == nullptr || s->pixels == nullptr || m->pixels == nullptr) return -1;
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
  // Right to left matters only where the destination overlaps what it reads; elsewhere the
  // vector loops go first. A depth with no loops draws nothing.
  const bool apart = !Overlap(d, dx, dy, s, sx, sy, width, height) &&
                     !Overlap(d, dx, dy, m, mx, my, width, height);
  int32_t done = 0;
  for (const BlendLoopChoice& choice : kBlendLoops) {
    if (choice.bitsPerPixel != d->bitsPerPixel || done == width) continue;
    if (choice.needs != Needs::kNothing && (!apart || !ProcessorHas(choice.needs))) continue;
    const int32_t offset = done * d->bytesPerPixel;
    done += choice.loop(dp + offset, d->rowStride, sp + offset, s->rowStride, mp + offset,
                        m->rowStride, width - done, height);
  }
  return 0;
}

void LimitBlendFeatures(BlendFeatures most) {
  featureLimit.store(most, std::memory_order_relaxed);
}
