// SPDX-License-Identifier: MIT
// What presenting a 1920 x 1080 frame through the X11 host costs (conversion, put, and waiting for
// the server to take it), with and without MIT-SHM, beside a plain copy of the same frame in one
// run. Needs an X server (Xvfb will do); without DISPLAY the X cases skip with a message.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/x11/x11_present.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

struct BenchDisplay {
  Display* display;
  Pixmap target;  // a pixmap is drawn whatever the screen's size, so every pixel is paid for
  Visual* visual;
  int depth;
  int saverBits;
};

// Opened once for the whole run; null display when there is none.
BenchDisplay& TheDisplay() {
  static BenchDisplay bench = [] {
    BenchDisplay b{};
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') return b;
    b.display = XOpenDisplay(nullptr);
    if (b.display == nullptr) return b;
    InstallX11ErrorTrap();
    const int screen = DefaultScreen(b.display);
    b.visual = DefaultVisual(b.display, screen);
    b.depth = DefaultDepth(b.display, screen);
    b.target = XCreatePixmap(b.display, RootWindow(b.display, screen), kWidth, kHeight,
                             static_cast<unsigned>(b.depth));
    const VisualFormat format = FormatOfVisual(b.display, b.visual, b.depth);
    b.saverBits = SaverBitsForVisual(1, b.depth, format);
    return b;
  }();
  return bench;
}

std::vector<uint8_t> MakeFrame(int bits) {
  std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * (bits / 8));
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
  return frame;
}

void Present(benchmark::State& state, int allowShm) {
  BenchDisplay& bench = TheDisplay();
  if (bench.display == nullptr) {
    state.SkipWithError("DISPLAY is unset or cannot be opened: no X server to present to");
    return;
  }
  if (bench.saverBits <= 8) {
    state.SkipWithError("the display has 8 bits per pixel or fewer: the saver presents nothing");
    return;
  }
  X11Presenter presenter;
  if (CreatePresenter(&presenter, bench.display, bench.target, bench.visual, bench.depth, kWidth,
                      kHeight, bench.saverBits, allowShm) != 0) {
    state.SkipWithError("no image could be made on this display");
    return;
  }
  if (allowShm && !presenter.usesShm) {
    DestroyPresenter(&presenter);
    state.SkipWithError("the server offers no MIT-SHM to this client");
    return;
  }
  const std::vector<uint8_t> frame = MakeFrame(bench.saverBits);
  const int32_t stride = kWidth * (bench.saverBits / 8);
  for (auto _ : state) PresentToX11Window(&presenter, frame.data(), stride);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.size());
  state.SetLabel(std::to_string(bench.depth) + "-bit visual, " + std::to_string(bench.saverBits) +
                 "-bit frames");
  DestroyPresenter(&presenter);
}

// A frame in which only 200 flakes moved: each one's cell of the last frame and of this one as one
// 24 x 30 rectangle, as the frame loop hands them over. Argument: how they are put
// (X11DamagePut), or -1 for the whole frame beside them.
void BM_X11PresentDamage(benchmark::State& state) {
  BenchDisplay& bench = TheDisplay();
  if (bench.display == nullptr || bench.saverBits <= 8) {
    state.SkipWithError("no X server with a TrueColor visual to present to");
    return;
  }
  X11Presenter presenter;
  if (CreatePresenter(&presenter, bench.display, bench.target, bench.visual, bench.depth, kWidth,
                      kHeight, bench.saverBits, 1) != 0) {
    state.SkipWithError("no image could be made on this display");
    return;
  }
  PlatformRect rects[200];
  uint32_t seed = 99;
  for (PlatformRect& r : rects) {
    seed = seed * 214013u + 2531011u;
    const int32_t x = static_cast<int32_t>((seed >> 8) % (kWidth - 24));
    seed = seed * 214013u + 2531011u;
    const int32_t y = static_cast<int32_t>((seed >> 8) % (kHeight - 30));
    r = PlatformRect{x, y, x + 24, y + 30};
  }
  const std::vector<uint8_t> frame = MakeFrame(bench.saverBits);
  const int32_t stride = kWidth * (bench.saverBits / 8);
  const int how = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (how < 0) {
      PresentToX11Window(&presenter, frame.data(), stride);
    } else {
      PresentRectsToX11Window(&presenter, frame.data(), stride, rects, 200,
                              static_cast<X11DamagePut>(how));
    }
  }
  state.SetLabel(how < 0               ? "whole frame"
                 : how == kPutEachRect ? "a put per rectangle"
                                       : "one put, clip list");
  DestroyPresenter(&presenter);
}

void BM_X11PresentShm(benchmark::State& state) {
  Present(state, 1);
}

void BM_X11PresentPlain(benchmark::State& state) {
  Present(state, 0);
}

// The floor: one copy of a frame of the same size and depth.
void BM_X11FrameMemcpy(benchmark::State& state) {
  BenchDisplay& bench = TheDisplay();
  const int bits = bench.saverBits > 8 ? bench.saverBits : 32;
  const std::vector<uint8_t> frame = MakeFrame(bits);
  std::vector<uint8_t> copy(frame.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.size());
  state.SetLabel(std::to_string(bits) + "-bit frames");
}

}  // namespace

BENCHMARK(BM_X11FrameMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_X11PresentShm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_X11PresentPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_X11PresentDamage)
    ->Arg(-1)
    ->Arg(kPutEachRect)
    ->Arg(kPutWithClipList)
    ->ArgName("put")
    ->Unit(benchmark::kMicrosecond);
