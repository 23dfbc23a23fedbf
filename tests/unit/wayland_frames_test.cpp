// SPDX-License-Identifier: MIT
// The Wayland host's frame route against compositors of our own making, each as a real one
// treats client buffers: one that copies the pixels at once (a GL compositor), one that holds the
// last buffer until another comes (one that draws from client memory), one that keeps the first
// buffer as its own, one that draws from the last buffer that came with damage and lets one
// that comes with none go at once (wlroots 0.15's pixman renderer), and one that lets a buffer go
// before it is done drawing from it. Each reaches the route as the host does, through
// CompositorCalls: one commit and one wait function and the model as their context; what the
// kinds do differently is one function each (KeepBuffers). What the compositor shows
// after every present must be the in-memory display's frame (identity is the contract), the
// route must never write a buffer the compositor holds, and it must not commit faster than frame
// callbacks come.
#include "platform/wayland/wayland_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "animation/flake_model.h"
#include "animation/frame_loop.h"
#include "frame_rig.h"
#include "settings/saver_settings.h"
#include "shell/saver_lifecycle.h"

namespace {

struct ModelCompositor;

// What a model does with a buffer just committed to view `v` (`previous` was attached before it,
// -1 for none): which buffers it lets go. One function per kind of compositor.
using KeepBuffers = void (*)(ModelCompositor* model, size_t v, int32_t buffer, int32_t previous,
                             bool damaged);

// A compositor's picture of each view: what it shows is its texture, updated by each commit's
// damage from the committed buffer. The route reaches it through CompositorCalls.
struct ModelCompositor {
  FrameRoute* route;
  KeepBuffers keep;
  int32_t frameEvery;  // frames are called back every frameEvery-th tick; 0: never
  int ticks = 0, commits = 0, framesAsked = 0, present = -1;
  int presentsUnseen = 0;       // presents in a row begun with every view's frame outstanding
  int mostPresentsUnseen = 0;   // the most of those, over the run
  std::vector<int> lastCommit;  // the present each view's picture last took
  std::vector<std::vector<uint8_t>> shown;
  std::vector<int32_t> texture, attached;
  std::vector<bool> frameAsked;
  std::vector<bool> held[kFrameBuffers];
  std::vector<std::vector<uint8_t>> snapshot[kFrameBuffers];
  std::vector<std::pair<int32_t, int32_t>> pendingReleases;
  std::vector<int32_t> pendingFrames;
  std::vector<int32_t> drawnFrom;  // AnswersBeforeDone: the stand-in it draws from, -1 none
  std::vector<std::vector<uint8_t>> drawnPixels;
};

void OpenModel(ModelCompositor* m) {
  const size_t n = m->route->views.size();
  m->shown.assign(n, {});
  m->texture.assign(n, -1);
  m->attached.assign(n, -1);
  m->frameAsked.assign(n, false);
  m->lastCommit.assign(n, -1);
  m->drawnFrom.assign(n, -1);
  m->drawnPixels.assign(n, {});
  for (size_t i = 0; i < n; ++i) {
    const PlatformRect& r = m->route->views[i].rect;
    m->shown[i].assign(static_cast<size_t>(r.right - r.left) * (r.bottom - r.top) * 4, 0);
  }
  for (auto& held : m->held) held.assign(n, false);
  for (auto& snapshot : m->snapshot) snapshot.assign(n, {});
}

// Time passing between presents: frames are called back every frameEvery-th tick.
void TickModel(ModelCompositor* m) {
  ++m->ticks;
  if (m->frameEvery <= 0 || m->ticks % m->frameEvery != 0) return;
  for (size_t i = 0; i < m->frameAsked.size(); ++i) {
    if (m->frameAsked[i]) {
      m->frameAsked[i] = false;
      m->pendingFrames.push_back(static_cast<int32_t>(i));
    }
  }
}

std::vector<uint8_t> BufferPixels(const ModelCompositor& m, int32_t view, int32_t buffer) {
  const FrameRoute& route = *m.route;
  const ViewFrames& v = route.views[static_cast<size_t>(view)];
  const int32_t width = v.rect.right - v.rect.left, height = v.rect.bottom - v.rect.top;
  const uint8_t* base;
  int32_t stride;
  if (buffer == kSharedBuffer) {
    base = route.windowPixels, stride = route.windowStride;
  } else {
    base = route.standInPixels + (buffer == kSecondStandIn ? route.standInSecondOffset : 0);
    stride = route.standInStride;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(&pixels[static_cast<size_t>(y) * width * 4],
                base + static_cast<intptr_t>(v.rect.top + y) * stride + v.rect.left * 4,
                static_cast<size_t>(width) * 4);
  }
  return pixels;
}

// A buffer let go must hold what it held when given: nothing wrote it meanwhile. The release
// reaches the route with the next answers.
void Release(ModelCompositor* m, size_t v, int32_t buffer) {
  if (!m->held[buffer][v]) return;
  EXPECT_EQ(BufferPixels(*m, static_cast<int32_t>(v), buffer), m->snapshot[buffer][v])
      << "buffer " << buffer << " of view " << v << " written while the compositor held it";
  m->held[buffer][v] = false;
  m->pendingReleases.push_back({static_cast<int32_t>(v), buffer});
}

// Lets every buffer go when it answers (a GL compositor's texture upload).
void CopiesAtOnce(ModelCompositor* m, size_t v, int32_t buffer, int32_t, bool) {
  Release(m, v, buffer);
}

// Lets a buffer go when the next one is attached (one that draws from client memory).
void HoldsLast(ModelCompositor* m, size_t v, int32_t buffer, int32_t previous, bool) {
  if (previous >= 0 && previous != buffer) Release(m, v, previous);
}

// Keeps the first buffer as its texture; later ones go at once.
void KeepsFirst(ModelCompositor* m, size_t v, int32_t buffer, int32_t, bool) {
  if (m->texture[v] < 0) {
    m->texture[v] = buffer;
  } else if (m->texture[v] != buffer) {
    Release(m, v, buffer);
  }
}

// Keeps the last buffer that came with damage; one with none goes at once (wlroots 0.15's pixman
// renderer).
void KeepsDamaged(ModelCompositor* m, size_t v, int32_t buffer, int32_t, bool damaged) {
  if (damaged) {
    if (m->texture[v] >= 0 && m->texture[v] != buffer) Release(m, v, m->texture[v]);
    m->texture[v] = buffer;
  } else if (m->texture[v] != buffer) {
    Release(m, v, buffer);
  }
}

// Lets every buffer go at once, yet goes on drawing from the last stand-in it was given until
// another buffer comes (a compositor that answers before it is done with a buffer): a stand-in
// it was given last must not be written before the next commit.
void AnswersBeforeDone(ModelCompositor* m, size_t v, int32_t buffer, int32_t, bool) {
  m->drawnFrom[v] = buffer == kSharedBuffer ? -1 : buffer;
  m->drawnPixels[v] = m->snapshot[buffer][v];
  Release(m, v, buffer);
}

const struct {
  const char* name;
  KeepBuffers keep;
  bool keepsBuffers;  // the route must stay on copies
} kModels[] = {
    {"copies at once", CopiesAtOnce, false},
    {"holds the last", HoldsLast, false},
    {"keeps the first", KeepsFirst, true},
    {"keeps the last damaged", KeepsDamaged, true},
    {"answers before it is done", AnswersBeforeDone, false},
};

void ModelCommit(void* context, int32_t view, FrameBuffer buffer, const DamageList* damage,
                 bool askFrame) {
  ModelCompositor* m = static_cast<ModelCompositor*>(context);
  const size_t v = static_cast<size_t>(view);
  ++m->commits;
  if (m->drawnFrom[v] >= 0) {
    EXPECT_EQ(BufferPixels(*m, view, m->drawnFrom[v]), m->drawnPixels[v])
        << "stand-in " << m->drawnFrom[v] << " of view " << view
        << " written while the compositor still drew from it (present " << m->present + 1 << ")";
  }
  if (askFrame) {
    EXPECT_FALSE(m->frameAsked[v]) << "a frame asked for before the last one came";
    m->frameAsked[v] = true;
    ++m->framesAsked;
  }
  EXPECT_FALSE(m->held[buffer][v]) << "buffer " << buffer << " attached while held";
  // What the buffer holds now goes to the picture where damaged.
  const std::vector<uint8_t> pixels = BufferPixels(*m, view, buffer);
  const PlatformRect& r = m->route->views[v].rect;
  const int32_t width = r.right - r.left, height = r.bottom - r.top;
  if (damage != nullptr) {
    m->lastCommit[v] = m->present;
    std::vector<PlatformRect> rects = damage->rects;
    if (damage->whole) rects.assign(1, PlatformRect{0, 0, width, height});
    for (const PlatformRect& d : rects) {
      for (int32_t y = d.top; y < d.bottom; ++y) {
        const size_t at = (static_cast<size_t>(y) * width + d.left) * 4;
        std::memcpy(&m->shown[v][at], &pixels[at], static_cast<size_t>(d.right - d.left) * 4);
      }
    }
  }
  const int32_t previous = m->attached[v];
  m->attached[v] = buffer;
  m->held[buffer][v] = true;
  m->snapshot[buffer][v] = pixels;
  m->keep(m, v, buffer, previous, damage != nullptr);
}

void Deliver(ModelCompositor* m) {
  for (const auto& r : m->pendingReleases)
    NoteBufferReleased(m->route, r.first, static_cast<FrameBuffer>(r.second));
  m->pendingReleases.clear();
  for (int32_t view : m->pendingFrames) NoteFrameDone(m->route, view);
  m->pendingFrames.clear();
}

bool ModelWait(void* context, bool (*done)(const FrameRoute& route, int32_t view), int32_t view,
               bool roundTrip) {
  ModelCompositor* m = static_cast<ModelCompositor*>(context);
  Deliver(m);
  if (done(*m->route, view) || roundTrip) return true;
  // Waiting for a frame: time passes until one comes.
  for (int i = 0; i < 2 * m->frameEvery + 2; ++i) {
    TickModel(m);
    Deliver(m);
    if (done(*m->route, view)) return true;
  }
  ADD_FAILURE() << "the route waits for what the compositor will not send";
  return false;
}

// Which present the test is making.
void SetPresent(ModelCompositor* m, int present) {
  m->present = present;
  bool unseen = !m->frameAsked.empty();
  for (bool asked : m->frameAsked) unseen = unseen && asked;
  m->presentsUnseen = unseen ? m->presentsUnseen + 1 : 0;
  m->mostPresentsUnseen = std::max(m->mostPresentsUnseen, m->presentsUnseen);
}

bool HoldsShared(const ModelCompositor& m) {
  for (bool held : m.held[kSharedBuffer])
    if (held) return true;
  return false;
}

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
  EXPECT_FALSE(HoldsShared(*run.compositor)) << "a present returned with a shared buffer held";
}

// What a run on the route did besides its frames.
struct RouteStats {
  int commits = 0;
  int framesAsked = 0;
  int mostPresentsUnseen = 0;  // presents in a row made while no view had been called back
  bool copies = false;         // the route copies at the end
};

// Runs the saver's frames as its worker would; with `keep`, on the Wayland route to a model
// compositor of that kind (the window's pixels in `room`, presents through the route), else on
// the in-memory display alone. Returns each view's bytes after each present: the model's
// picture, or the window's.
Frames RunFrames(const RouteCase& c, KeepBuffers keep, int32_t frameEvery,
                 RouteStats* stats = nullptr) {
  const bool wayland = keep != nullptr;
  SoftSaverRun run{};
  run.screenWidth = kScreenWidth, run.screenHeight = kScreenHeight, run.bitsPerPixel = 32;
  run.monitors = c.viewCount > 1 ? c.views : nullptr;
  run.monitorCount = c.viewCount > 1 ? c.viewCount : 0;
  std::vector<uint8_t> room, standIns;
  FrameRoute route{};
  ModelCompositor compositor{};
  compositor.route = &route, compositor.keep = keep, compositor.frameEvery = frameEvery;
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
    route.calls = CompositorCalls{ModelCommit, ModelWait, &compositor};
    SetUpFrameRoute(&route, c.views, c.viewCount);
    OpenModel(&compositor);
    ShowFirstPicture(&route);
  }

  PlatformRect client{};
  static FlakeField fields[kMostMonitors];
  static FrameDamage damages[kMostMonitors];
  const int32_t count = StartMonitorFlakes(saver, run.window, 777, &client, fields, damages);
  Frames frames;
  for (int frame = 0; frame < kFrames; ++frame) {
    SetPresent(&compositor, frame);
    for (int32_t f = 0; f < count; ++f) DrawBackground(saver, &fields[f], &damages[f]);
    for (int32_t f = 0; f < count; ++f) ComposeFlakes(saver, &fields[f], &damages[f]);
    if (wayland) TickModel(&compositor);
    PresentFields(saver, fields, count, client, damages);
    for (int32_t f = 0; f < count; ++f) MoveFlakes(&fields[f]);
    int32_t stride = 0;
    const uint8_t* pixels = SoftWindowPixels(run.window, &stride);
    std::vector<std::vector<uint8_t>> views;
    std::vector<int> of;
    for (int32_t v = 0; v < c.viewCount; ++v) {
      views.push_back(wayland ? compositor.shown[static_cast<size_t>(v)]
                              : ViewBytes(pixels, stride, c.views[v]));
      of.push_back(wayland ? compositor.lastCommit[static_cast<size_t>(v)] : frame);
    }
    frames.bytes.push_back(views);
    frames.of.push_back(of);
  }
  if (stats != nullptr) {
    *stats = RouteStats{compositor.commits, compositor.framesAsked, compositor.mostPresentsUnseen,
                        route.copies};
  }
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
    const Frames expected = RunFrames(c, nullptr, 1);
    for (const auto& model : kModels) {
      RouteStats stats;
      const Frames shown = RunFrames(c, model.keep, 1, &stats);
      ASSERT_EQ(shown.bytes.size(), expected.bytes.size());
      for (size_t i = 0; i < shown.bytes.size(); ++i) {
        for (int32_t v = 0; v < c.viewCount; ++v) {
          // Called back at every present, a view with anything new gets it at once.
          const int of = shown.of[i][v];
          ASSERT_TRUE(of == static_cast<int>(i) ||
                      (of >= 0 && expected.bytes[i][v] == expected.bytes[of][v]))
              << c.name << ", compositor that " << model.name << ": view " << v << " after present "
              << i + 1 << " shows present " << of + 1;
          ASSERT_EQ(shown.bytes[i][v], expected.bytes[of][v])
              << c.name << ", compositor that " << model.name << ": view " << v << " after present "
              << i + 1;
        }
      }
      // Only a compositor that keeps buffers as its own is left on copies.
      EXPECT_EQ(stats.copies, model.keepsBuffers) << c.name << ", compositor that " << model.name;
    }
  }
}

// A compositor that calls back every third present: each view gets a commit no more often, and
// what changed meanwhile goes with it, so what it shows is a frame of the display, the last one
// committed.
TEST(WaylandFrames, CommitsWaitForFrameCallbacksAndLoseNothing) {
  const RouteCase& c = kCases[1];
  const Frames expected = RunFrames(c, nullptr, 1);
  for (const auto& model : kModels) {
    RouteStats stats;
    const Frames shown = RunFrames(c, model.keep, 3, &stats);
    // The model asserts that no frame is asked for before the last one came.
    EXPECT_LE(stats.framesAsked, c.viewCount * (kFrames / 3 + 2)) << model.name;
    for (size_t i = 0; i < shown.bytes.size(); ++i) {
      for (int32_t v = 0; v < c.viewCount; ++v) {
        const int of = shown.of[i][v];
        if (of < 0) {  // still the picture: the first picture's callback has not come yet
          ASSERT_LT(i, 3u) << model.name << ": view " << v << " never committed";
          continue;
        }
        ASSERT_EQ(shown.bytes[i][v], expected.bytes[of][v])
            << model.name << ": view " << v << ", present " << i + 1;
        // Never more than a callback's wait behind the display.
        bool recent = false;
        for (size_t j = i >= 3 ? i - 3 : 0; j <= i; ++j)
          recent = recent || expected.bytes[j][v] == shown.bytes[i][v];
        ASSERT_TRUE(recent) << model.name << ": view " << v << " fell behind at present " << i + 1;
      }
    }
  }
}

// Outputs nobody sees (hidden, off, on another workspace) are called back rarely or not at all:
// after two presents without a callback from any view a present waits for one, so the saver does
// not go on composing frames nobody is shown, and what it then shows is still a frame of the
// display. (Every view here has flakes, so each is waiting for its callback.)
TEST(WaylandFrames, WithNoViewCalledBackThePresentsWaitForOne) {
  constexpr int32_t kFrameEvery = 40;
  for (const RouteCase& c : {kCases[0], kCases[2]}) {
    const Frames expected = RunFrames(c, nullptr, 1);
    for (const auto& model : kModels) {
      RouteStats stats;
      const Frames shown = RunFrames(c, model.keep, kFrameEvery, &stats);
      EXPECT_LE(stats.mostPresentsUnseen, 2)
          << c.name << ", compositor that " << model.name << ": presents made with no view seen";
      for (int32_t v = 0; v < c.viewCount; ++v) {
        const size_t last = shown.bytes.size() - 1;
        const int of = shown.of[last][v];
        ASSERT_GE(of, 0) << c.name << ", " << model.name << ": view " << v << " never committed";
        EXPECT_EQ(shown.bytes[last][v], expected.bytes[of][v]) << c.name << ", " << model.name;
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
