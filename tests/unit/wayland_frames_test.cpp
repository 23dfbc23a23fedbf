// SPDX-License-Identifier: MIT
// The Wayland host's frame route against compositors of our own making, each as a real one
// treats client buffers: one that copies the pixels at once (a GL compositor), one that holds the
// last buffer until another comes (one that draws from client memory), one that keeps the first
// buffer as its own, and one that draws from the last buffer that came with damage and lets one
// that comes with none go at once (wlroots 0.15's pixman renderer). What the compositor shows
// after every present must be the in-memory display's frame (identity is the contract), the
// route must never write a buffer the compositor holds, and it must not commit faster than frame
// callbacks come.
#include "platform/wayland/wayland_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "animation/flake_model.h"
#include "animation/frame_loop.h"
#include "frame_rig.h"
#include "settings/saver_settings.h"
#include "shell/saver_lifecycle.h"

namespace {

enum Keeping {
  kCopiesAtOnce,  // lets every buffer go when it answers
  kHoldsLast,     // lets a buffer go when the next one is attached
  kKeepsFirst,    // keeps the first buffer as its texture; later ones go at once
  kKeepsDamaged,  // keeps the last buffer that came with damage; one with none goes at once
};

// A compositor's picture of each view: what it shows is its texture, updated by each commit's
// damage from the committed buffer.
class ModelCompositor final : public FrameCompositor {
 public:
  ModelCompositor(FrameRoute* route, Keeping keeping, int32_t frameEvery)
      : route_(route), keeping_(keeping), frameEvery_(frameEvery) {}

  void Open() {
    const size_t n = route_->views.size();
    shown_.assign(n, {});
    texture_.assign(n, -1);
    attached_.assign(n, -1);
    frameAsked_.assign(n, false);
    lastCommit_.assign(n, -1);
    for (size_t i = 0; i < n; ++i) {
      const PlatformRect& r = route_->views[i].rect;
      shown_[i].assign(static_cast<size_t>(r.right - r.left) * (r.bottom - r.top) * 4, 0);
    }
    for (auto& held : held_) held.assign(n, false);
    for (auto& snapshot : snapshot_) snapshot.assign(n, {});
  }

  // Time passing between presents: frames are called back every frameEvery-th present.
  void Tick() {
    ++ticks_;
    if (frameEvery_ <= 0 || ticks_ % frameEvery_ != 0) return;
    for (size_t i = 0; i < frameAsked_.size(); ++i) {
      if (frameAsked_[i]) {
        frameAsked_[i] = false;
        pendingFrames_.push_back(static_cast<int32_t>(i));
      }
    }
  }

  void Commit(int32_t view, FrameBuffer buffer, const DamageList* damage, bool askFrame) override {
    const size_t v = static_cast<size_t>(view);
    ++commits_;
    if (askFrame) {
      EXPECT_FALSE(frameAsked_[v]) << "a frame asked for before the last one came";
      frameAsked_[v] = true;
      ++framesAsked_;
    }
    EXPECT_FALSE(held_[buffer][v]) << "buffer " << buffer << " attached while held";
    // What the buffer holds now goes to the picture where damaged.
    const std::vector<uint8_t> pixels = BufferPixels(view, buffer);
    const PlatformRect& r = route_->views[v].rect;
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    if (damage != nullptr) {
      lastCommit_[v] = present_;
      std::vector<PlatformRect> rects = damage->rects;
      if (damage->whole) rects.assign(1, PlatformRect{0, 0, width, height});
      for (const PlatformRect& d : rects) {
        for (int32_t y = d.top; y < d.bottom; ++y) {
          const size_t at = (static_cast<size_t>(y) * width + d.left) * 4;
          std::memcpy(&shown_[v][at], &pixels[at], static_cast<size_t>(d.right - d.left) * 4);
        }
      }
    }
    const int32_t previous = attached_[v];
    attached_[v] = buffer;
    Hold(view, buffer, pixels);
    switch (keeping_) {
      case kCopiesAtOnce:
        Release(view, buffer, true);
        break;
      case kHoldsLast:
        if (previous >= 0 && previous != buffer) Release(view, previous, true);
        break;
      case kKeepsFirst:
        if (texture_[v] < 0) {
          texture_[v] = buffer;
        } else if (texture_[v] != buffer) {
          Release(view, buffer, true);
        }
        break;
      case kKeepsDamaged:
        if (damage != nullptr) {
          if (texture_[v] >= 0 && texture_[v] != buffer) Release(view, texture_[v], true);
          texture_[v] = buffer;
        } else if (texture_[v] != buffer) {
          Release(view, buffer, true);
        }
        break;
    }
  }

  bool Wait(bool (*done)(const FrameRoute& route, int32_t view), int32_t view,
            bool roundTrip) override {
    Deliver();
    if (done(*route_, view) || roundTrip) return true;
    // Waiting for a frame: time passes until one comes.
    for (int i = 0; i < 2 * frameEvery_ + 2; ++i) {
      Tick();
      Deliver();
      if (done(*route_, view)) return true;
    }
    ADD_FAILURE() << "the route waits for what the compositor will not send";
    return false;
  }

  // Which present the test is making, and the present each view's picture last took.
  void SetPresent(int present) { present_ = present; }
  int PictureOf(size_t view) const { return lastCommit_[view]; }
  bool HoldsShared() const {
    for (bool held : held_[kSharedBuffer])
      if (held) return true;
    return false;
  }

  // The picture of a view, as its rows.
  const std::vector<uint8_t>& Shown(size_t view) const { return shown_[view]; }
  int commits() const { return commits_; }
  int framesAsked() const { return framesAsked_; }

 private:
  std::vector<uint8_t> BufferPixels(int32_t view, int32_t buffer) const {
    const ViewFrames& v = route_->views[static_cast<size_t>(view)];
    const int32_t width = v.rect.right - v.rect.left, height = v.rect.bottom - v.rect.top;
    const uint8_t* base;
    int32_t stride;
    if (buffer == kSharedBuffer) {
      base = route_->windowPixels, stride = route_->windowStride;
    } else {
      base = route_->standInPixels + (buffer == kSecondStandIn ? route_->standInSecondOffset : 0);
      stride = route_->standInStride;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(&pixels[static_cast<size_t>(y) * width * 4],
                  base + static_cast<intptr_t>(v.rect.top + y) * stride + v.rect.left * 4,
                  static_cast<size_t>(width) * 4);
    }
    return pixels;
  }

  void Hold(int32_t view, int32_t buffer, const std::vector<uint8_t>& pixels) {
    held_[buffer][static_cast<size_t>(view)] = true;
    snapshot_[buffer][static_cast<size_t>(view)] = pixels;
  }

  // A buffer let go must hold what it held when given: nothing wrote it meanwhile. The release
  // reaches the route with the next answers.
  void Release(int32_t view, int32_t buffer, bool queued) {
    const size_t v = static_cast<size_t>(view);
    if (!held_[buffer][v]) return;
    EXPECT_EQ(BufferPixels(view, buffer), snapshot_[buffer][v])
        << "buffer " << buffer << " of view " << view << " written while the compositor held it";
    held_[buffer][v] = false;
    if (queued) pendingReleases_.push_back({view, buffer});
  }

  void Deliver() {
    for (const auto& r : pendingReleases_)
      NoteBufferReleased(route_, r.first, static_cast<FrameBuffer>(r.second));
    pendingReleases_.clear();
    for (int32_t view : pendingFrames_) NoteFrameDone(route_, view);
    pendingFrames_.clear();
  }

  FrameRoute* route_;
  Keeping keeping_;
  int32_t frameEvery_;
  int ticks_ = 0, commits_ = 0, framesAsked_ = 0, present_ = -1;
  std::vector<int> lastCommit_;
  std::vector<std::vector<uint8_t>> shown_;
  std::vector<int32_t> texture_, attached_;
  std::vector<bool> frameAsked_;
  std::vector<bool> held_[kFrameBuffers];
  std::vector<std::vector<uint8_t>> snapshot_[kFrameBuffers];
  std::vector<std::pair<int32_t, int32_t>> pendingReleases_;
  std::vector<int32_t> pendingFrames_;
};

struct RouteCase {
  const char* name;
  SaverSettings settings;
  int32_t viewCount;
  PlatformRect views[3];
};

constexpr int32_t kScreenWidth = 120;
constexpr int32_t kScreenHeight = 90;
constexpr int kFrames = 300;

// Each view's bytes after each present: the window's on the in-memory display, or what the
// model compositor shows; for the latter, also the present whose frame it should be (-1: the
// picture before the first).
struct Frames {
  std::vector<std::vector<std::vector<uint8_t>>> bytes;
  std::vector<std::vector<int>> of;
};

std::vector<uint8_t> ViewBytes(const uint8_t* pixels, int32_t stride, const PlatformRect& r) {
  std::vector<uint8_t> bytes;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const uint8_t* row = pixels + static_cast<intptr_t>(y) * stride + r.left * 4;
    bytes.insert(bytes.end(), row, row + static_cast<size_t>(r.right - r.left) * 4);
  }
  return bytes;
}

struct RouteRun {
  ModelCompositor* compositor = nullptr;
  FrameRoute* route = nullptr;
};

void PresentHook(void* context, const SoftPresent& present) {
  RouteRun& run = *static_cast<RouteRun*>(context);
  PresentThroughRoute(run.route, present.rects, present.count);
  // The saver writes the window's pixels as soon as the present returns.
  EXPECT_FALSE(run.compositor->HoldsShared()) << "a present returned with a shared buffer held";
}

// Runs the saver's frames as its worker would; with `compositor`, on the Wayland route (the
// window's pixels in `room`, presents through the route), else on the in-memory display alone.
// Returns each view's bytes after each present: the model's picture, or the window's.
Frames RunFrames(const RouteCase& c, Keeping keeping, int32_t frameEvery, bool wayland,
                 int* commits = nullptr, int* framesAsked = nullptr, bool* copies = nullptr) {
  SoftSaverRun run{};
  run.screenWidth = kScreenWidth, run.screenHeight = kScreenHeight, run.bitsPerPixel = 32;
  run.monitors = c.viewCount > 1 ? c.views : nullptr;
  run.monitorCount = c.viewCount > 1 ? c.viewCount : 0;
  std::vector<uint8_t> room, standIns;
  FrameRoute route{};
  ModelCompositor compositor(&route, keeping, frameEvery);
  RouteRun hook{&compositor, &route};
  if (wayland) {
    room.assign(static_cast<size_t>(SaverWindowRoomStride(kScreenWidth, 32)) *
                    SaverWindowRoomRows(kScreenHeight),
                0xA5);
    run.windowRoom = room.data();
    run.presentHook = PresentHook;
    run.presentContext = &hook;
  }
  const SettingOverrides wanted = OverridesFor(c.settings);
  run.settingOverrides = &wanted;
  SaverRun* saver = OpenFrameRig(&run, "Hopfall.scr /s");
  EXPECT_NE(saver, nullptr);
  if (saver == nullptr) return {};
  const SoftRoom r = SaverWindowRoom();
  const int32_t roomStride = SaverWindowRoomStride(kScreenWidth, 32);
  if (wayland) {
    route.windowPixels = room.data() + static_cast<size_t>(r.top) * roomStride + r.left * 4;
    route.windowStride = roomStride;
    const size_t region = static_cast<size_t>(kScreenWidth) * 4 * (kScreenHeight + 1);
    standIns.assign(2 * region, 0x5A);
    route.standInPixels = standIns.data();
    route.standInStride = kScreenWidth * 4;
    route.standInSecondOffset = region;
    route.bytesPerPixel = 4;
    route.compositor = &compositor;
    SetUpFrameRoute(&route, c.views, c.viewCount);
    compositor.Open();
    ShowFirstPicture(&route);
  }

  PlatformRect client{};
  static FlakeField fields[kMostMonitors];
  static FrameDamage damages[kMostMonitors];
  const int32_t count = StartMonitorFlakes(saver, run.window, 777, &client, fields, damages);
  Frames frames;
  for (int frame = 0; frame < kFrames; ++frame) {
    compositor.SetPresent(frame);
    for (int32_t f = 0; f < count; ++f) DrawBackground(saver, &fields[f], &damages[f]);
    for (int32_t f = 0; f < count; ++f) ComposeFlakes(saver, &fields[f], &damages[f]);
    if (wayland) compositor.Tick();
    PresentFields(saver, fields, count, client, damages);
    for (int32_t f = 0; f < count; ++f) MoveFlakes(&fields[f]);
    int32_t stride = 0;
    const uint8_t* pixels = SoftWindowPixels(run.window, &stride);
    std::vector<std::vector<uint8_t>> views;
    std::vector<int> of;
    for (int32_t v = 0; v < c.viewCount; ++v) {
      views.push_back(wayland ? compositor.Shown(static_cast<size_t>(v))
                              : ViewBytes(pixels, stride, c.views[v]));
      of.push_back(wayland ? compositor.PictureOf(static_cast<size_t>(v)) : frame);
    }
    frames.bytes.push_back(views);
    frames.of.push_back(of);
  }
  if (commits != nullptr) *commits = compositor.commits();
  if (framesAsked != nullptr) *framesAsked = compositor.framesAsked();
  if (copies != nullptr) *copies = route.copies;
  FinishSoftSaverRun(run);
  SoftResetPlatform();
  return frames;
}

const RouteCase kCases[] = {
    // chrNum, ptnNum, dirNum, sinNum, fdoNum, isPreview, monNum
    {"one output", {200, 1, 2, 1, 1, 0, 1, 0}, 1, {{0, 0, kScreenWidth, kScreenHeight}}},
    {"two outputs, the first alone with flakes",
     {200, 1, 3, 2, 1, 0, 1, 0},
     2,
     {{0, 0, 50, 70}, {50, 0, 120, 90}}},
    {"three outputs, each its own",
     {120, 2, 1, 1, 2, 0, 2, 0},
     3,
     {{0, 0, 40, 90}, {40, 0, 80, 60}, {80, 0, 120, 75}}},
};

TEST(WaylandFrames, TheCompositorShowsTheInMemoryDisplaysFramesWhateverItDoesWithBuffers) {
  for (const RouteCase& c : kCases) {
    const Frames expected = RunFrames(c, kCopiesAtOnce, 1, false);
    for (Keeping keeping : {kCopiesAtOnce, kHoldsLast, kKeepsFirst, kKeepsDamaged}) {
      bool copies = false;
      const Frames shown = RunFrames(c, keeping, 1, true, nullptr, nullptr, &copies);
      ASSERT_EQ(shown.bytes.size(), expected.bytes.size());
      for (size_t i = 0; i < shown.bytes.size(); ++i) {
        for (int32_t v = 0; v < c.viewCount; ++v) {
          // Called back at every present, a view with anything new gets it at once.
          const int of = shown.of[i][v];
          ASSERT_TRUE(of == static_cast<int>(i) ||
                      (of >= 0 && expected.bytes[i][v] == expected.bytes[of][v]))
              << c.name << ", compositor " << keeping << ": view " << v << " after present "
              << i + 1 << " shows present " << of + 1;
          ASSERT_EQ(shown.bytes[i][v], expected.bytes[of][v])
              << c.name << ", compositor " << keeping << ": view " << v << " after present "
              << i + 1;
        }
      }
      // Only a compositor that keeps buffers as its own is left on copies.
      EXPECT_EQ(copies, keeping == kKeepsFirst || keeping == kKeepsDamaged)
          << c.name << ", compositor " << keeping;
    }
  }
}

// A compositor that calls back every third present: each view gets a commit no more often, and
// what changed meanwhile goes with it, so what it shows is a frame of the display, the last one
// committed.
TEST(WaylandFrames, CommitsWaitForFrameCallbacksAndLoseNothing) {
  const RouteCase& c = kCases[1];
  const Frames expected = RunFrames(c, kCopiesAtOnce, 1, false);
  for (Keeping keeping : {kCopiesAtOnce, kHoldsLast, kKeepsFirst, kKeepsDamaged}) {
    int commits = 0, framesAsked = 0;
    const Frames shown = RunFrames(c, keeping, 3, true, &commits, &framesAsked);
    // The model asserts that no frame is asked for before the last one came.
    EXPECT_LE(framesAsked, c.viewCount * (kFrames / 3 + 2)) << keeping;
    for (size_t i = 0; i < shown.bytes.size(); ++i) {
      for (int32_t v = 0; v < c.viewCount; ++v) {
        const int of = shown.of[i][v];
        if (of < 0) {  // still the picture: the first picture's callback has not come yet
          ASSERT_LT(i, 3u) << keeping << ": view " << v << " never committed";
          continue;
        }
        ASSERT_EQ(shown.bytes[i][v], expected.bytes[of][v])
            << keeping << ": view " << v << ", present " << i + 1;
        // Never more than a callback's wait behind the display.
        bool recent = false;
        for (size_t j = i >= 3 ? i - 3 : 0; j <= i; ++j)
          recent = recent || expected.bytes[j][v] == shown.bytes[i][v];
        ASSERT_TRUE(recent) << keeping << ": view " << v << " fell behind at present " << i + 1;
      }
    }
  }
}

TEST(WaylandFrames, DamageIsCutToEachViewInItsOwnCoordinates) {
  const PlatformRect view{50, 10, 120, 90};
  const struct {
    PlatformRect rect;
    bool meets;
    PlatformRect inView;
  } cases[] = {
      {{60, 20, 70, 30}, true, {10, 10, 20, 20}},
      {{40, 0, 55, 15}, true, {0, 0, 5, 5}},  // across its top left corner
      {{110, 80, 130, 95}, true, {60, 70, 70, 80}},
      {{0, 0, 50, 90}, false, {}},   // beside it, touching
      {{60, 0, 70, 10}, false, {}},  // above it, touching
  };
  for (const auto& c : cases) {
    PlatformRect r{};
    ASSERT_EQ(RectInView(c.rect, view, &r), c.meets) << c.rect.left << "," << c.rect.top;
    if (!c.meets) continue;
    EXPECT_EQ(r.left, c.inView.left);
    EXPECT_EQ(r.top, c.inView.top);
    EXPECT_EQ(r.right, c.inView.right);
    EXPECT_EQ(r.bottom, c.inView.bottom);
  }
}

}  // namespace
