// SPDX-License-Identifier: MIT
#include "platform/wayland/wayland_frames.h"

#include <cstring>

#include "imaging/platform_rect.h"

namespace {

void AddDamage(DamageList* list, const PlatformRect& rect) {
  if (list->whole) return;
  if (list->rects.size() >= kMostDamageRects) {
    list->whole = true;
    list->rects.clear();
    return;
  }
  list->rects.push_back(rect);
}

void ClearDamage(DamageList* list) {
  list->rects.clear();
  list->whole = false;
}

int64_t Area(const PlatformRect& r) {
  return int64_t{r.right - r.left} * (r.bottom - r.top);
}

void BeginStalePresent(StaleDamage* stale) {
  stale->earlier = stale->latest;
  stale->latest = stale->list.rects.size();
  stale->added = 0;
}

// Presents list flakes top first, and flakes that pass each other trade places: the one to meet
// is looked for a few places either side.
constexpr int64_t kStaleReach = 3;

void AddStale(StaleDamage* stale, const PlatformRect& r) {
  DamageList& list = stale->list;
  if (list.whole) return;
  const int64_t at = static_cast<int64_t>(stale->earlier + stale->added++);
  for (int64_t d = 0; d <= 2 * kStaleReach; ++d) {
    const int64_t i = at + (d % 2 == 0 ? d / 2 : -(d + 1) / 2);
    if (i < static_cast<int64_t>(stale->earlier) || i >= static_cast<int64_t>(stale->latest))
      continue;
    // Copying a little more of the window than changed is harmless: it holds the frame.
    PlatformRect& before = list.rects[static_cast<size_t>(i)];
    const PlatformRect both = RectUnion(before, r);
    if (Area(both) <= Area(before) + Area(r)) {
      before = both;
      return;
    }
  }
  AddDamage(&list, r);
}

void ClearStale(StaleDamage* stale) {
  ClearDamage(&stale->list);
  stale->earlier = stale->latest = stale->added = 0;
}

bool Empty(const DamageList& list) {
  return !list.whole && list.rects.empty();
}

bool NoSharedHeld(const FrameRoute& route, int32_t) {
  for (const ViewFrames& v : route.views) {
    if (v.held[kSharedBuffer]) return false;
  }
  return true;
}

FrameBuffer StandInBuffer(int32_t k) {
  return k == 0 ? kStandInBuffer : kSecondStandIn;
}

// A stand-in of the view the compositor does not hold; -1 when both are held.
int32_t FreeStandIn(const ViewFrames& v) {
  // Both free: the one given longer ago, so that a compositor that holds the last one given
  // finds the other taken next. Before any copy that is the second: the first picture went in
  // the first.
  if (!v.held[kStandInBuffer] && !v.held[kSecondStandIn])
    return v.committedAt[0] < v.committedAt[1] ? 0 : 1;
  if (!v.held[kStandInBuffer]) return 0;
  if (!v.held[kSecondStandIn]) return 1;
  return -1;
}

bool StandInFree(const FrameRoute& route, int32_t view) {
  return FreeStandIn(route.views[static_cast<size_t>(view)]) >= 0;
}

bool Always(const FrameRoute&, int32_t) {
  return true;
}

bool Never(const FrameRoute&, int32_t) {
  return false;
}

// After the first copies: a compositor that still holds a stand-in it was given kLearnCopies
// commits of its view ago, while letting the later ones go, keeps buffers as its own. The shared
// buffers must never reach it: the route keeps copying. Any other lets the shared buffers go when
// another buffer comes, or at once, or keeps the last one that came with damage (which the
// shared buffers' first present finds out).
void LearnFromCopies(FrameRoute* route) {
  for (const ViewFrames& v : route->views) {
    for (int32_t k = 0; k < 2; ++k) {
      if (v.held[StandInBuffer(k)] && v.copyCommits - v.committedAt[k] >= kLearnCopies) {
        route->learned = true;  // copies for good
        return;
      }
    }
  }
  for (const ViewFrames& v : route->views) {
    if (v.copyCommits >= 2 * kLearnCopies) {
      route->learned = true;
      route->copies = false;
    }
  }
}

bool AnyFrameDone(const FrameRoute& route, int32_t) {
  for (const ViewFrames& v : route.views) {
    if (!v.frameAsked) return true;
  }
  return false;
}

// Copies `r` (view coordinates) of the window's pixels into the view's stand-in `k`.
void CopyToStandIn(const FrameRoute& route, const ViewFrames& view, int32_t k,
                   const PlatformRect& r) {
  const int32_t bytes = route.bytesPerPixel;
  const size_t rowBytes = static_cast<size_t>(r.right - r.left) * bytes;
  const int32_t x = view.rect.left + r.left;
  uint8_t* standIn = route.standInPixels + (k == 0 ? 0 : route.standInSecondOffset);
  for (int32_t y = view.rect.top + r.top; y < view.rect.top + r.bottom; ++y) {
    std::memcpy(standIn + static_cast<intptr_t>(y) * route.standInStride + x * bytes,
                route.windowPixels + static_cast<intptr_t>(y) * route.windowStride + x * bytes,
                rowBytes);
  }
}

void BringStandInUpToDate(FrameRoute* route, ViewFrames* view, int32_t k) {
  const PlatformRect whole{0, 0, view->rect.right - view->rect.left,
                           view->rect.bottom - view->rect.top};
  StaleDamage& stale = view->standInStale[k];
  if (stale.list.whole) {
    CopyToStandIn(*route, *view, k, whole);
  } else {
    for (const PlatformRect& r : stale.list.rects) CopyToStandIn(*route, *view, k, r);
  }
  ClearStale(&stale);
}

// Each view still holding the shared buffer is sent a stand-in brought up to date, with `damage`
// (null: none beyond the stand-in's own); a `copy` is counted as one the route learns from.
// False when the compositor is gone; `sent` (may be null) is set when one was sent.
bool SendStandIns(FrameRoute* route, const DamageList* damage, bool copy, bool* sent) {
  const CompositorCalls& calls = route->calls;
  for (size_t i = 0; i < route->views.size(); ++i) {
    ViewFrames& v = route->views[i];
    if (!v.held[kSharedBuffer]) continue;
    const int32_t view = static_cast<int32_t>(i);
    if (!calls.wait(calls.context, StandInFree, view, false)) return false;
    const int32_t k = FreeStandIn(v);
    BringStandInUpToDate(route, &v, k);
    calls.commit(calls.context, view, StandInBuffer(k), damage, false);
    v.held[StandInBuffer(k)] = true;
    if (copy) v.committedAt[k] = ++v.copyCommits;
    if (sent != nullptr) *sent = true;
  }
  return true;
}

}  // namespace

bool RectInView(const PlatformRect& rect, const PlatformRect& viewRect, PlatformRect* inView) {
  PlatformRect r{};
  if (!RectIntersection(rect, viewRect, &r)) return false;
  *inView = PlatformRect{r.left - viewRect.left, r.top - viewRect.top, r.right - viewRect.left,
                         r.bottom - viewRect.top};
  return true;
}

void SetUpFrameRoute(FrameRoute* route, const PlatformRect* rects, int32_t count) {
  route->views.assign(static_cast<size_t>(count), ViewFrames{});
  for (int32_t i = 0; i < count; ++i) {
    ViewFrames& v = route->views[static_cast<size_t>(i)];
    v.rect = rects[i];
    v.unshown.rects.reserve(kMostDamageRects);
    for (StaleDamage& stale : v.standInStale) {
      stale.list.rects.reserve(kMostDamageRects);
      stale.list.whole = true;  // nothing in them yet
    }
  }
}

void NoteBufferReleased(FrameRoute* route, int32_t view, FrameBuffer buffer) {
  if (view < 0 || static_cast<size_t>(view) >= route->views.size()) return;
  route->views[static_cast<size_t>(view)].held[buffer] = false;
}

void NoteFrameDone(FrameRoute* route, int32_t view) {
  if (view < 0 || static_cast<size_t>(view) >= route->views.size()) return;
  ViewFrames& v = route->views[static_cast<size_t>(view)];
  v.frameAsked = false;
  v.presentsWaited = 0;
}

void ShowFirstPicture(FrameRoute* route) {
  DamageList whole;
  whole.whole = true;
  for (size_t i = 0; i < route->views.size(); ++i) {
    ViewFrames& v = route->views[i];
    BringStandInUpToDate(route, &v, 0);
    ClearDamage(&v.unshown);
    route->calls.commit(route->calls.context, static_cast<int32_t>(i), kStandInBuffer, &whole,
                        true);
    v.frameAsked = true;
    v.held[kStandInBuffer] = true;
  }
}

void PresentThroughRoute(FrameRoute* route, const PlatformRect* rects, int32_t count) {
  const CompositorCalls& calls = route->calls;
  for (ViewFrames& v : route->views) {
    for (StaleDamage& stale : v.standInStale) BeginStalePresent(&stale);
    for (int32_t k = 0; k < count; ++k) {
      PlatformRect r{};
      if (!RectInView(rects[k], v.rect, &r)) continue;
      AddDamage(&v.unshown, r);
      for (StaleDamage& stale : v.standInStale) AddStale(&stale, r);
    }
  }
  // The answers that came since the last present (frames called back, buffers let go).
  if (!calls.wait(calls.context, Always, 0, false)) return;
  bool committed = false, sharedHeld = false, copied = false;
  for (size_t i = 0; i < route->views.size(); ++i) {
    ViewFrames& v = route->views[i];
    if (v.frameAsked) {
      ++v.presentsWaited;
      continue;
    }
    if (Empty(v.unshown)) continue;
    const int32_t view = static_cast<int32_t>(i);
    if (route->copies) {
      if (!calls.wait(calls.context, StandInFree, view, false)) return;
      const int32_t k = FreeStandIn(v);
      BringStandInUpToDate(route, &v, k);
      calls.commit(calls.context, view, StandInBuffer(k), &v.unshown, true);
      v.held[StandInBuffer(k)] = true;
      v.committedAt[k] = ++v.copyCommits;
      ++route->copyCommits;
      copied = true;
    } else {
      calls.commit(calls.context, view, kSharedBuffer, &v.unshown, true);
      v.held[kSharedBuffer] = true;
      sharedHeld = true;
    }
    ClearDamage(&v.unshown);
    v.frameAsked = true;
    v.presentsWaited = 0;
    committed = true;
  }
  if (sharedHeld) {
    // A compositor that takes the pixels at once lets the buffer go while answering.
    if (!calls.wait(calls.context, NoSharedHeld, 0, true)) return;
    // Attaching the shared buffer let a compositor that holds buffers drop the stand-in.
    bool standInsSent = false;
    if (!SendStandIns(route, nullptr, false, &standInsSent)) return;
    // Answered everything and still holding a shared buffer: this compositor keeps buffers as
    // its own after all. Copies from now on.
    if (standInsSent && !calls.wait(calls.context, NoSharedHeld, 0, true)) return;
    if (!NoSharedHeld(*route, 0)) {
      route->copies = true;
      // One that draws from the last buffer that came with damage, and lets one with none go
      // at once (wlroots 0.15's pixman renderer), lets the shared buffer go for a stand-in that
      // comes with its whole picture damaged.
      DamageList whole;
      whole.whole = true;
      if (!SendStandIns(route, &whole, true, nullptr)) return;
      if (!calls.wait(calls.context, NoSharedHeld, 0, true)) return;
    }
  }
  if (copied && !route->learned) {
    // While learning, each copy is answered at once: what the compositor still holds then it
    // holds as its own.
    if (!calls.wait(calls.context, Never, 0, true)) return;
    LearnFromCopies(route);
  }
  if (committed || route->views.empty()) return;
  for (const ViewFrames& v : route->views) {
    if (!v.frameAsked || v.presentsWaited < 2) return;
  }
  calls.wait(calls.context, AnyFrameDone, 0, false);
}
