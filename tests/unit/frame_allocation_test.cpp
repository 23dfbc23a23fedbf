// SPDX-License-Identifier: MIT
// Nothing is allocated per frame: every allocation of the process is counted while a few hundred
// frames are drawn after start-up, and while the Wayland route presents them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "animation/flake_model.h"
#include "animation/frame_loop.h"
#include "frame_rig.h"
#include "imaging/drawing_surface.h"
#include "platform/headless/soft_saver_run.h"
#include "platform/soft/soft_platform.h"
#include "platform/wayland/wayland_frames.h"
#include "settings/saver_settings.h"
#include "shell/saver_lifecycle.h"

namespace {
// Raised once per request by the two forms that call malloc; the array forms forward to them, so
// nothing is counted twice. It is atomic because any thread of the process may allocate.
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
      // The loop value fills two of the fields, so the two passes differ in both.
      saver->saverSettings = SaverSettings{200, ptnNum, 3, ptnNum, 1, 0, kMonitorsPrimary, 0};
      PlatformRect client{};
      PlatformClientRect(window, &client);
      FlakeField field{};
      // A fixed seed gives each pass the same random sequence on every run.
      SeedRandom(&field, 7);
      SetUpFlakeField(*saver, &field, client);
      SpawnFlakes(&field, nullptr, nullptr);
      // Static storage comes neither from the stack nor from operator new. The one record serves
      // every pass, so StartFrameDamage has to run again before each set of frames.
      static FrameDamage damage;
      StartFrameDamage(saver, &damage);
      // Taken after all set-up, so allocations made while opening the window or spawning flakes
      // drop out of the difference.
      const long before = allocations.load();
      for (int frame = 0; frame < 300; ++frame) {
        DrawBackground(saver, &field, &damage);
        ComposeFlakes(saver, &field, &damage);
        PresentWorkSurface(saver, &field, client, &damage);
        // Moving comes after presenting, so the first frame shows the flakes where they were
        // spawned.
        MoveFlakes(&field);
      }
      EXPECT_EQ(allocations.load() - before, 0) << bits << " bpp, background " << ptnNum;
    }
    FinishSoftSaverRun(run);
  }
  SoftResetPlatform();
}

// A compositor that takes every buffer's pixels at once and calls back every frame at once,
// keeping its answers in tables of its own, so that the route alone can allocate.
struct AnsweringCompositor {
  FrameRoute* route;
  int32_t released[16][2];
  int32_t releasedCount;
  bool frameAsked[4];
  bool damageWhole[4];    // each view's last commit with damage: whole
  size_t damageRects[4];  // or this many rectangles
};

void AnswerCommit(void* context, int32_t view, FrameBuffer buffer, const DamageList* damage,
                  bool askFrame) {
  AnsweringCompositor* c = static_cast<AnsweringCompositor*>(context);
  if (c->releasedCount < 16) {
    c->released[c->releasedCount][0] = view;
    c->released[c->releasedCount++][1] = buffer;
  }
  if (askFrame) c->frameAsked[view] = true;
  if (damage != nullptr) {
    c->damageWhole[view] = damage->whole;
    c->damageRects[view] = damage->rects.size();
  }
}

bool AnswerWait(void* context, bool (*)(const FrameRoute&, int32_t), int32_t, bool) {
  AnsweringCompositor* c = static_cast<AnsweringCompositor*>(context);
  for (int32_t i = 0; i < c->releasedCount; ++i)
    NoteBufferReleased(c->route, c->released[i][0], static_cast<FrameBuffer>(c->released[i][1]));
  c->releasedCount = 0;
  for (int32_t v = 0; v < 4; ++v) {
    if (c->frameAsked[v]) NoteFrameDone(c->route, v);
    c->frameAsked[v] = false;
  }
  return true;
}

// Presents of a few flakes and presents of more rectangles than a damage list holds (which then
// stands for the whole buffer), on the copying route and the shared one: the lists keep the room
// they were given, and nothing is allocated.
TEST(FrameAllocation, WaylandRoutePresentsAllocateNothing) {
  constexpr int32_t kWidth = 200, kHeight = 200;
  std::vector<uint8_t> window(static_cast<size_t>(kWidth) * kHeight * 4, 0x33);
  const size_t region = static_cast<size_t>(kWidth) * kHeight * 4;
  std::vector<uint8_t> standIns(2 * region, 0);
  std::vector<PlatformRect> few, many;
  for (int32_t i = 0; i < 12; ++i) few.push_back({i * 16, i * 16, i * 16 + 12, i * 16 + 12});
  // One-pixel rectangles two pixels apart, more than a list holds on each view: none joins
  // another.
  for (int32_t y = 0; y < kHeight; y += 2) {
    for (int32_t x = 0; x < kWidth; x += 2) many.push_back({x, y, x + 1, y + 1});
  }
  ASSERT_GT(many.size() / 2, kMostDamageRects);

  FrameRoute route{};
  AnsweringCompositor compositor{&route, {}, 0, {}, {}, {}};
  route.windowPixels = window.data();
  route.windowStride = kWidth * 4;
  route.standInPixels = standIns.data();
  route.standInStride = kWidth * 4;
  route.standInSecondOffset = region;
  route.bytesPerPixel = 4;
  route.calls = CompositorCalls{AnswerCommit, AnswerWait, &compositor};
  const PlatformRect views[] = {{0, 0, 100, kHeight}, {100, 0, kWidth, kHeight}};
  SetUpFrameRoute(&route, views, 2);
  ShowFirstPicture(&route);

  for (bool shared : {false, true}) {
    // The first presents teach the route that this compositor lets buffers go at once: from then
    // on it attaches the shared buffers.
    for (int present = 0; present < 20 && route.copies != !shared; ++present)
      PresentThroughRoute(&route, few.data(), static_cast<int32_t>(few.size()));
    ASSERT_EQ(route.copies, !shared);
    const long before = allocations.load();
    for (int present = 0; present < 40; ++present) {
      const std::vector<PlatformRect>& rects = present % 4 == 3 ? many : few;
      window[static_cast<size_t>(present) * 4] ^= 0xFF;  // something changes
      PresentThroughRoute(&route, rects.data(), static_cast<int32_t>(rects.size()));
      for (int32_t v = 0; v < 2 && &rects == &many; ++v) {
        EXPECT_TRUE(compositor.damageWhole[v]) << "view " << v << ": " << compositor.damageRects[v]
                                               << " rectangles sent, present " << present;
      }
    }
    EXPECT_EQ(allocations.load() - before, 0) << (shared ? "shared buffers" : "copies");
  }
}

}  // namespace
