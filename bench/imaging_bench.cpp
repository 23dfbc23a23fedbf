// SPDX-License-Identifier: MIT
// The imaging hot spots: one sprite cell blended through its mask (every flake, every frame), and
// the packed resource decoder (once per start).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "animation/sprite_sheet.h"
#include "imaging/blend_with_mask.h"
#include "imaging/drawing_surface.h"
#include "imaging/unpack_resource.h"
#include "platform/soft/soft_platform.h"
#include "tools/pdpack/pd_encode.h"

namespace {

// The sprite sheet the blends read and write, as a saver run holds its own.
DrawingSurface SpriteSurface;

struct BenchSurfaces {
  PlatformWindow window;
  PlatformDc windowDc;
};

BenchSurfaces MakeSpriteSurface(int bits) {
  SoftResetPlatform();
  SoftSetDisplay(64, 48, bits);
  BenchSurfaces b{};
  b.window = SoftCreateWindow(0, 0, 64, 48);
  b.windowDc = PlatformWindowDc(b.window);
  CreateDrawingSurface(&SpriteSurface, b.windowDc, kSpriteSurfaceWidth, kSpriteSurfaceHeight, bits);
  return b;
}

void ReleaseSpriteSurface(BenchSurfaces* b) {
  ReleaseSurfaceBitmap(&SpriteSurface);
  ReleaseSurfaceDc(&SpriteSurface);
  PlatformReleaseWindowDc(b->window, b->windowDc);
  SoftResetPlatform();
}

void SetPixel(int32_t x, int32_t y, uint32_t value) {
  uint8_t* p = SpriteSurface.pixels + y * SpriteSurface.rowStride + x * SpriteSurface.bytesPerPixel;
  for (int k = 0; k < SpriteSurface.bytesPerPixel; ++k)
    p[k] = static_cast<uint8_t>(value >> (8 * k));
}

// A round sprite: opaque inside (about a third of the cell), a soft edge (about a sixth),
// transparent around it (about half), the way a rabbit's mask cell looks.
void PaintCell(int bits, int* transparent, int* opaque) {
  const uint32_t top = bits == 16 ? 31 : 255;
  *transparent = *opaque = 0;
  for (int32_t y = 0; y < kCellSize; ++y)
    for (int32_t x = 0; x < kCellSize; ++x) {
      const int32_t dx = 2 * x - (kCellSize - 1), dy = 2 * y - (kCellSize - 1);  // doubled, centred
      const int32_t d2 = dx * dx + dy * dy;  // 4 x distance squared
      uint32_t m = 0;
      if (d2 < 4 * 61) {
        m = top;
        ++*opaque;
      } else if (d2 < 4 * 92) {
        m = top * static_cast<uint32_t>(4 * 92 - d2) / (4 * 92 - 4 * 61);
        if (m == 0) m = 1;
        if (m >= top) m = top - 1;
      } else {
        ++*transparent;
      }
      const uint32_t grey = bits == 16 ? (m | m << 5 | m << 10) : (m | m << 8 | m << 16);
      // The colour cell, its mask at fade level 0, and a background in the scratch cell.
      SetPixel(ColourCellX(0) + x, ColourCellY() + y,
               static_cast<uint32_t>(x * 7 + y * 13) * 0x010305u);
      SetPixel(MaskCellX(0) + x, MaskCellY(0) + y, grey);
      SetPixel(kScratchCellX + x, kScratchCellY + y, static_cast<uint32_t>(x + y) * 0x030201u);
    }
}

void BM_BlendCell(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  BenchSurfaces b = MakeSpriteSurface(bits);
  int transparent = 0, opaque = 0;
  PaintCell(bits, &transparent, &opaque);
  for (auto _ : state) {
    benchmark::DoNotOptimize(BlendWithMask(&SpriteSurface, kScratchCellX, kScratchCellY, kCellSize,
                                           kCellSize, &SpriteSurface, ColourCellX(0), ColourCellY(),
                                           &SpriteSurface, MaskCellX(0), MaskCellY(0)));
    benchmark::ClobberMemory();
  }
  state.counters["transparent"] = transparent;
  state.counters["opaque"] = opaque;
  state.counters["partial"] = kCellSize * kCellSize - transparent - opaque;
  state.SetItemsProcessed(state.iterations() * kCellSize * kCellSize);
  ReleaseSpriteSurface(&b);
}
BENCHMARK(BM_BlendCell)->Arg(16)->Arg(24)->Arg(32)->ArgName("bpp");

// A sprite-sheet-shaped bitmap: header, 256-entry colour table, 144 x 288 rows of cells with
// round shapes; and 1 MiB of mixed runs and noise, the most the saver's buffer holds.
std::vector<uint8_t> SheetLikeBitmap() {
  std::vector<uint8_t> b(1078 + 144 * 288, 0);
  b[0] = 'B';
  b[1] = 'M';
  for (int k = 0; k < 256; ++k) {
    b[54 + 4 * k] = static_cast<uint8_t>(k);
    b[55 + 4 * k] = static_cast<uint8_t>(k / 2);
    b[56 + 4 * k] = static_cast<uint8_t>(255 - k);
  }
  for (int32_t y = 0; y < 288; ++y)
    for (int32_t x = 0; x < 144; ++x) {
      const int32_t dx = 2 * (x % kCellSize) - (kCellSize - 1);
      const int32_t dy = 2 * (y % kCellSize) - (kCellSize - 1);
      const int32_t d2 = dx * dx + dy * dy;
      b[1078 + y * 144 + x] =
          d2 < 4 * 92 ? static_cast<uint8_t>(16 * (x / kCellSize) + d2 / 32) : 0;
    }
  return b;
}

std::vector<uint8_t> MixedMegabyte() {
  std::vector<uint8_t> b(1u << 20);
  uint32_t state = 1;
  for (size_t i = 0; i < b.size(); ++i) {
    state = state * 214013 + 2531011;
    b[i] = (i / 64) % 3 == 0 ? static_cast<uint8_t>(state >> 16) : static_cast<uint8_t>(i / 512);
  }
  return b;
}

void BM_UnpackResource(benchmark::State& state) {
  const std::vector<uint8_t> data = state.range(0) == 0 ? SheetLikeBitmap() : MixedMegabyte();
  std::vector<uint8_t> container;
  PdEncode(data.data(), static_cast<uint32_t>(data.size()), &container);
  std::vector<uint8_t> buffer(1u << 20);
  for (auto _ : state) {
    benchmark::DoNotOptimize(UnpackResource(buffer.data(), container.data(),
                                            static_cast<uint32_t>(container.size()),
                                            static_cast<uint32_t>(buffer.size())));
    benchmark::ClobberMemory();
  }
  state.counters["packed"] = static_cast<double>(container.size());
  state.counters["unpacked"] = static_cast<double>(data.size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
  state.SetLabel(state.range(0) == 0 ? "sheet-shaped bitmap" : "1 MiB runs and noise");
}
BENCHMARK(BM_UnpackResource)->Arg(0)->Arg(1);

}  // namespace
