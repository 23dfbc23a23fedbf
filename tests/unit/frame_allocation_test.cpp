// SPDX-License-Identifier: MIT
// Nothing is allocated per frame: every allocation of the process is counted while a few hundred
// frames are drawn after start-up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "animation/flake_model.h"
#include "animation/frame_loop.h"
#include "frame_rig.h"
#include "imaging/drawing_surface.h"
#include "platform/soft/soft_platform.h"
#include "platform/soft/soft_saver_run.h"
#include "settings/saver_settings.h"
#include "shell/saver_lifecycle.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
// The saver makes its run record with the non-throwing form: it too must come from malloc, which
// the replaced delete frees into.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// Out of line: inlined where a new-expression's pointer meets it, GCC sees operator new's memory
// handed to free and warns (-Wmismatched-new-delete), though here both ends are malloc's.
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

TEST(FrameAllocation, FramesAllocateNothing) {
  for (int bits : {16, 24, 32}) {
    SoftSaverRun run{};
    run.screenWidth = 320, run.screenHeight = 240, run.bitsPerPixel = bits;
    SaverRun* saver = OpenFrameRig(&run, "hopfall /s");
    ASSERT_NE(saver, nullptr);
    PlatformWindow window = run.window;
    for (int32_t ptnNum : {1, 2}) {
      saver->saverSettings = SaverSettings{200, ptnNum, 3, ptnNum, 1, 0, kMonitorsPrimary, 0};
      PlatformRect client{};
      PlatformClientRect(window, &client);
      FlakeField field{};
      SeedRandom(&field, 7);
      SetUpFlakeField(*saver, &field, client);
      SpawnFlakes(&field, nullptr, nullptr);
      static FrameDamage damage;
      StartFrameDamage(saver, &damage);
      const long before = allocations.load();
      for (int frame = 0; frame < 300; ++frame) {
        DrawBackground(saver, &field, &damage);
        ComposeFlakes(saver, &field, &damage);
        PresentWorkSurface(saver, &field, client, &damage);
        MoveFlakes(&field);
      }
      EXPECT_EQ(allocations.load() - before, 0) << bits << " bpp, background " << ptnNum;
    }
    FinishSoftSaverRun(run);
  }
  SoftResetPlatform();
}

}  // namespace
